/*
 * Copies a frame's pixel planes into GPU images and draws them as one textured quad into the
 * swapchain or a preview image, in some modes after a chain of offscreen passes. init makes the
 * lasting resources, ensurePipelines the pipelines a mode needs. Within a host frame upload comes
 * before draw; both record into the current swapchain image's command buffer and expect its render
 * pass to be open, closing and reopening it around copies and offscreen passes. Buffers the CPU
 * writes exist once per swapchain image, picked by FrameIndex. resize replaces the resources and
 * carries settings and profile counts over.
 */
#include "render/vulkan_game_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "render/output_geometry.h"
#include "render/vulkan_spirv.h"

namespace {

using Target = VulkanGameRenderer::VkResources::OffscreenTarget;
using Resources = VulkanGameRenderer::VkResources;

// Room for the seven quads of Slot: 7 x 96 = 672. A new slot needs this raised too, as writeQuad
// does not check the range.
constexpr VkDeviceSize kVertexBufferBytes = 672;
// One quad: 6 vertices x 4 floats x 4 bytes = 96.
constexpr VkDeviceSize kSlotBytes = 96;
constexpr VkDeviceSize kUniformBytes = sizeof(ZozureDidaruProfileUniforms);
// Each timing takes a start and an end query, so the pool holds half as many records as queries.
constexpr uint32_t kTimerRecordCapacity = VulkanGameRenderer::kTimestampQueries / 2;

// Position of each pass's quad in the vertex buffer. The CPU writes the quads while recording, but
// the GPU reads them only after submission, so passes of different sizes in one command buffer
// need slots of their own; with a shared slot the last size written would apply to both.
enum Slot { kSlotDetail, kSlotPresent, kSlotAnalysis, kSlotBlur, kSlotDedither, kSlotEdges, kSlotMetrics };

// The 128-byte block every text declares as `PC`.
struct PushConstants {
  float mvp[16];
  float resolution[2];
  float inputRes[2];
  float tune0[4];
  // Sits at byte 96, after 64 + 8 + 8 + 16 bytes. The vector behind it therefore starts at 100,
  // which is not a multiple of 16, and composite at 116; the shader block has to use these same
  // offsets.
  int32_t debugMode;
  float tune1[4];
  float composite[3];
};
// 128 bytes is also the smallest push-constant limit that Vulkan lets a device have, so a larger
// block could be refused on some devices. The offsets are asserted because a shifted field would
// still compile and merely feed wrong values to the shaders.
static_assert(sizeof(PushConstants) == 128);
static_assert(offsetof(PushConstants, debugMode) == 96);
static_assert(offsetof(PushConstants, composite) == 116);

// Indexed by the same number as the stats array, so the order has to follow the renderer's Stat
// values.
const char* const kStatLabels[VulkanGameRenderer::kStatCount] = {"Upload images",
                                                                 "ZozureDidaru reconstruct",
                                                                 "ZozureDidaru analysis",
                                                                 "ZozureDidaru edge decisions",
                                                                 "ZozureDidaru metrics",
                                                                 "ZozureDidaru dedither",
                                                                 "ZozureDidaru blur",
                                                                 "ZozureDidaru detail",
                                                                 "ZozureDidaru fallback detail",
                                                                 "Final present"};

// Unset, empty and exactly "0" mean off. Any other text means on, so "false" and "00" switch the
// flag on as well.
bool envFlagEnabled(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

// For resources the renderer cannot run without. Anything but VK_SUCCESS ends the process,
// positive result codes included; the flush gets the message out before abort. Optional resources,
// such as the raw comparison and the offscreen targets, use findMemoryType and return values
// instead, so that their failure leaves a picture on screen.
void requireVkSuccess(VkResult result, const char* text) {
  if (result == VK_SUCCESS) return;
  std::fprintf(stderr, "[Vulkan] %s failed: %d\n", text, int(result));
  std::fflush(stderr);
  std::abort();
}

// Returns the first memory type that the resource accepts and that has all required properties, or
// -1. Bit i of `allowed` stands for type i: with allowed = 0b0110, type 0 is passed over, and type
// 1 is taken if its flags contain every required bit, otherwise type 2 is tried.
int findMemoryType(VkPhysicalDevice gpu, uint32_t allowed, uint32_t required) {
  VkPhysicalDeviceMemoryProperties props{};
  vkGetPhysicalDeviceMemoryProperties(gpu, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (props.memoryTypes[i].propertyFlags & required) == required) return int(i);
  return -1;
}

uint32_t requireMemoryType(VkPhysicalDevice gpu, uint32_t allowed, uint32_t required) {
  const int type = findMemoryType(gpu, allowed, required);
  if (type < 0) {
    std::fprintf(stderr, "Failed to find suitable memory type\n");
    std::fflush(stderr);
    std::abort();
  }
  return uint32_t(type);
}

// Makes a buffer that stays mapped until destroyMappedBuffer. The memory is host-coherent, so
// callers write through `mapping` with a plain memcpy and need no flush before submitting. Every
// failing step ends the process, so on return all three outputs are valid.
void createMappedBuffer(VkDevice device, VkPhysicalDevice gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                        VkBuffer& buffer, VkDeviceMemory& memory, void*& mapping) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  requireVkSuccess(vkCreateBuffer(device, &info, nullptr, &buffer), "vkCreateBuffer");
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, buffer, &req);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The requirement can be larger than the requested size because of alignment, so the allocation
  // goes by req.size.
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = requireMemoryType(
      gpu, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  requireVkSuccess(vkAllocateMemory(device, &alloc, nullptr, &memory), "vkAllocateMemory");
  requireVkSuccess(vkBindBufferMemory(device, buffer, memory, 0), "vkBindBufferMemory");
  requireVkSuccess(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapping), "vkMapMemory");
}

// Takes a buffer in any stage of completion, since each handle is tested by itself. Clearing them
// makes a second call harmless and lets upload see from a null rawBuffer that it has to be made
// anew. The GPU must have finished with the buffer.
void destroyMappedBuffer(VkDevice device, VkBuffer& buffer, VkDeviceMemory& memory, void*& mapping) {
  if (mapping) vkUnmapMemory(device, memory);
  if (buffer) vkDestroyBuffer(device, buffer, nullptr);
  if (memory) vkFreeMemory(device, memory, nullptr);
  buffer = VK_NULL_HANDLE;
  memory = VK_NULL_HANDLE;
  mapping = nullptr;
}

// Changes the layout of the single mip level and the first `layers` layers, and orders the source
// accesses before the destination ones. It works on a bare image and knows nothing of
// Target::layout: a caller that tracks a target has to store the new layout itself, or the next
// barrier will name a wrong old layout.
void imageBarrier(VkCommandBuffer cmd, VkImage image, uint32_t layers, VkImageLayout from, VkImageLayout to,
                  VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                  VkPipelineStageFlags dstStage) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = srcAccess;
  b.dstAccessMask = dstAccess;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
  vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// A target bound for sampling that no pass has written yet.
void makeReadable(VkCommandBuffer cmd, Target& t) {
  // The descriptors name the shader-read layout, so an image still in the undefined layout may not
  // be bound for sampling. The transition gives it a legal layout but no defined contents. Targets
  // that were written before are left alone and keep their older picture; a missing image, such as
  // the dedither target while that pass is off, is skipped.
  if (!t.image || t.layout != VK_IMAGE_LAYOUT_UNDEFINED) return;
  imageBarrier(cmd, t.image, t.layers, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
               VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
  t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Six vertices (x, y, u, v) of the quad, u and v 0 at (x0, y0).
void writeQuad(void* vertexMapping, int slot, float x0, float y0, float x1, float y1) {
  // Two triangles that share the diagonal from (x1, y0) to (x0, y1): the first three vertices
  // cover the corner at (x0, y0), the last three the corner at (x1, y1). Each vertex is 16 bytes,
  // matching the binding stride in makePipeline. Slot 2, for example, starts at byte 192.
  const float q[24] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
  std::memcpy(static_cast<char*>(vertexMapping) + size_t(slot) * kSlotBytes, q, sizeof q);
}

// Pixel (0, 0) at the top-left of a TW x TH viewport, rows downwards, which
// is Vulkan's own clip orientation: nothing is flipped.
void projection(int TW, int TH, float m[16]) {
  std::fill(m, m + 16, 0.0f);
  // m[0] and m[5] scale, m[12] and m[13] shift. With TW = 320 the scale is 2 / 320 = 0.00625, so x
  // = 0 lands on -1, x = 160 on 0 and x = 320 on 1. TW and TH must not be 0.
  m[0] = 2.0f / float(TW);
  m[5] = 2.0f / float(TH);
  m[10] = -1.0f;
  m[12] = -1.0f;
  m[13] = -1.0f;
  m[15] = 1.0f;
}

// With externalDependency the pass also waits for earlier colour writes
// (the preview, drawn outside the frame's pass chain).
VkRenderPass makeRenderPass(VkDevice device, VkFormat format, uint32_t attachments,
                            bool externalDependency = false) {
  // Builds a one-subpass pass with up to four colour attachments of one format. Initial and final
  // layout are both the attachment layout, so the pass performs no transition of its own: whoever
  // begins it has to bring the image there first and take it to the sampling layout afterwards, as
  // PassRecorder::pass does. Failure gives a null handle and no message.
  VkAttachmentDescription a[4]{};
  VkAttachmentReference refs[4]{};
  for (uint32_t i = 0; i < attachments; ++i) {
    a[i].format = format;
    a[i].samples = VK_SAMPLE_COUNT_1_BIT;
    // Each pass starts from a cleared image, so nothing of an earlier frame can show through where
    // a quad leaves pixels uncovered.
    a[i].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    a[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a[i].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a[i].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    refs[i] = {i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = attachments;
  subpass.pColorAttachments = refs;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = attachments;
  info.pAttachments = a;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  VkSubpassDependency dep{};
  if (externalDependency) {
    dep.srcSubpass = VK_SUBPASS_EXTERNAL;
    dep.dstSubpass = 0;
    dep.srcStageMask = dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    info.dependencyCount = 1;
    info.pDependencies = &dep;
  }
  VkRenderPass pass = VK_NULL_HANDLE;
  if (vkCreateRenderPass(device, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
  return pass;
}

// Turns the null handle into an error code that requireVkSuccess can act on. The number printed is
// therefore this fixed code and not the driver's own result.
VkResult makeRenderPassChecked(VkDevice device, VkFormat format, uint32_t attachments, VkRenderPass& out) {
  out = makeRenderPass(device, format, attachments);
  return out ? VK_SUCCESS : VK_ERROR_INITIALIZATION_FAILED;
}

// SPIR-V comes as 32-bit words while codeSize counts bytes, hence the factor 4. The caller owns
// the module and destroys it once its pipelines exist; a pipeline does not need its modules after
// creation.
VkShaderModule makeShaderModule(VkDevice device, VulkanShader shader) {
  const std::span<const uint32_t> words = vulkanShaderSpirv(shader);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  vkCreateShaderModule(device, &info, nullptr, &module);
  return module;
}

// Builds the one kind of pipeline used here: a textured quad without culling, depth or blending.
// `attachments` has to equal the colour attachment count of renderPass, which is 4 for the metrics
// pass and 1 for the others. A failure ends the process, so callers can store the result without
// testing it.
VkPipeline makePipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass renderPass,
                        VkShaderModule vertex, VkShaderModule fragment, uint32_t attachments) {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";
  // The vertex format of writeQuad: 16 bytes per vertex, position (x, y) at byte 0 for location 0
  // and (u, v) at byte 8 for location 1.
  const VkVertexInputBindingDescription binding{0, 16, VK_VERTEX_INPUT_RATE_VERTEX};
  const VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32_SFLOAT, 8}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 2;
  input.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Blending stays disabled in all four states, so fragments replace what is in the target, alpha
  // included. The write mask has to be set by hand, because a zeroed one would write no channel at
  // all.
  VkPipelineColorBlendAttachmentState blend[4]{};
  for (auto& b : blend)
    b.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                       VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blending{};
  blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blending.attachmentCount = attachments;
  blending.pAttachments = blend;
  // Viewport and scissor are left out of the pipeline, so a change of window or target size needs
  // no new pipeline. In return every user has to set both in the command buffer before drawing.
  const VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamicState{};
  dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamicState.dynamicStateCount = 2;
  dynamicState.pDynamicStates = dynamic;
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blending;
  info.pDynamicState = &dynamicState;
  info.layout = layout;
  info.renderPass = renderPass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  requireVkSuccess(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
                   "create presentation pipeline");
  return pipeline;
}

// Gives bindings 0 to bindings - 1 the same type, one descriptor each, visible to fragment shaders
// only. The local array limits `bindings` to 6, the number used by the late-detail set.
VkDescriptorSetLayout makeSetLayout(VkDevice device, VkDescriptorType type, uint32_t bindings) {
  VkDescriptorSetLayoutBinding b[6]{};
  for (uint32_t i = 0; i < bindings; ++i) {
    b[i].binding = i;
    b[i].descriptorType = type;
    b[i].descriptorCount = 1;
    b[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = bindings;
  info.pBindings = b;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
  return layout;
}

// Clamping makes a read beyond the border return the edge texel instead of wrapping to the
// opposite side, which matters for filters that look at neighbours near the edge. The images have
// one mip level, so maxLod is 0.
VkSampler makeSampler(VkDevice device, bool linear) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = info.minFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.maxLod = 0.0f;
  VkSampler sampler = VK_NULL_HANDLE;
  vkCreateSampler(device, &info, nullptr, &sampler);
  return sampler;
}

// Points one binding of an existing set at a view and sampler. The descriptor promises the
// shader-read layout, so the image must be in it when a draw uses the set. A set may not be
// rewritten while submitted work still uses it; setFilterMode and buildZozureDidaruTargets wait
// for the device first.
void writeImageDescriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkImageView view,
                          VkSampler sampler) {
  VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// Reserves two neighbouring queries for one timing and resets them in the command buffer. Vulkan
// allows that reset only outside a render pass, so callers reserve before they begin one. False
// means the operation goes untimed on the GPU but is still recorded.
bool prepareVulkanGpuTimerRecord(VkCommandBuffer cmd, VkQueryPool pool,
                                 std::vector<VulkanGpuTimerRecord>& records, uint32_t& nextQuery,
                                 bool& exhausted, ShaderPassProfileStats* stats, VulkanGpuTimerRecord& out) {
  if (!cmd || !pool) return false;
  // The last usable start is two below the capacity. With a capacity of 8 the starts 0, 2, 4 and 6
  // are accepted and a nextQuery of 8 is refused. Numbers are not reused while these resources
  // live, so after that point the flag stays set and no more GPU samples are taken.
  if (nextQuery > VulkanGameRenderer::kTimestampQueries - 2) {
    exhausted = true;
    return false;
  }
  out = VulkanGpuTimerRecord{stats, nextQuery, nextQuery + 1, 0, false};
  nextQuery += 2;
  // The list keeps a copy. `out` serves the caller for its query numbers only;
  // resolveShaderProfileGpuTimers later fills delta and valid in the stored copy.
  records.push_back(out);
  vkCmdResetQueryPool(cmd, pool, out.startQuery, 2);
  return true;
}

// Prints averages in milliseconds: 6,000,000 ns over 3 recordings give 6000000 / 3 / 1e6 = 2.000.
// The CPU average divides by count and the GPU average by gpuCount, because fewer operations may
// have been timed on the GPU than recorded. The early return for a count of 0 prevents a division
// by zero.
void printVulkanProfileLine(const char* label, uint64_t cpuNs, uint64_t count, bool active, uint64_t gpuCount,
                            double gpuNs, uint64_t zeroCount) {
  if (count == 0) {
    std::printf("  %-18s count=0\n", label);
    return;
  }
  const double cpuMs = double(cpuNs) / double(count) / 1e6;
  if (active) {
    // With no GPU sample the average prints as zero. The value has to stay a long double to match
    // the %Lf below.
    const long double gpuMs = gpuCount ? (long double)(gpuNs / double(gpuCount) / 1e6) : 0.0L;
    std::printf("  %-18s count=%llu cpu_record_avg_ms=%.3f gpu_count=%llu gpu_avg_ms=%.6Lf", label,
                static_cast<unsigned long long>(count), cpuMs, static_cast<unsigned long long>(gpuCount),
                gpuMs);
    if (zeroCount) std::printf(" gpu_zero_delta_count=%llu", static_cast<unsigned long long>(zeroCount));
    std::printf("\n");
  } else {
    std::printf("  %-18s count=%llu cpu_record_avg_ms=%.3f\n", label, static_cast<unsigned long long>(count),
                cpuMs);
  }
}

}  // namespace

// Ticks from start to end on a counter with only validBits meaningful bits, correct across one
// wrap. With 8 valid bits, start 250 and end 5 give (5 - 250) & 255 = 11. The case of 64 bits is
// separate because shifting a 64-bit value by 64 is undefined.
uint64_t vulkanTimestampDelta(uint64_t start, uint64_t end, uint32_t validBits) {
  const uint64_t mask = validBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << validBits) - 1;
  return ((end & mask) - (start & mask)) & mask;
}

// ---- Resources

bool Resources::createTarget(Target& t, int w, int h, VkFormat format, VkRenderPass renderPass,
                             uint32_t layers, bool withDescriptor, bool sampledOnly) {
  // Builds image, memory, views, framebuffer and descriptor set in the order in which each depends
  // on the one before. On failure it returns false at once and leaves the finished parts in `t`,
  // so the caller has to call destroyTarget; handles that failed are null, which destroyTarget
  // accepts.
  const VkDevice device = g_vkCtx.device;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {uint32_t(w), uint32_t(h), 1};
  info.mipLevels = 1;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Rendered targets are also copy sources, for tests and tools to read back.
  info.usage = sampledOnly ? VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT
                           : VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  t.layers = layers;
  // 0 is VK_IMAGE_LAYOUT_UNDEFINED. The layout is kept as a plain number and tells the next pass
  // or makeReadable which transition the image needs.
  t.layout = 0;
  t.width = w;
  t.height = h;
  if (vkCreateImage(device, &info, nullptr, &t.image) != VK_SUCCESS) {
    t.image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, t.image, &req);
  const int type =
      findMemoryType(g_vkCtx.physicalDevice, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type < 0) return false;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = uint32_t(type);
  if (vkAllocateMemory(device, &alloc, nullptr, &t.memory) != VK_SUCCESS) {
    t.memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindImageMemory(device, t.image, t.memory, 0) != VK_SUCCESS) return false;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t.image;
  // This view covers all layers and is the one shaders sample; with several layers they see a 2D
  // array.
  view.viewType = layers == 1 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  view.format = format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
  if (vkCreateImageView(device, &view, nullptr, &t.view) != VK_SUCCESS) {
    t.view = VK_NULL_HANDLE;
    return false;
  }
  if (layers > 1) {
    // A framebuffer attachment needs a view of a single layer, so each layer gets its own.
    // layerViews has room for four, the count used by the metrics target.
    for (uint32_t i = 0; i < layers && i < 4; ++i) {
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, i, 1};
      if (vkCreateImageView(device, &view, nullptr, &t.layerViews[i]) != VK_SUCCESS) {
        t.layerViews[i] = VK_NULL_HANDLE;
        return false;
      }
    }
  }
  if (!sampledOnly) {
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    // A null renderPass stands for the common RGBA8 colour pass. That default fits only targets of
    // that format, as a framebuffer has to match its render pass.
    fb.renderPass = renderPass ? renderPass : colorRenderPass;
    fb.attachmentCount = layers;
    fb.pAttachments = layers == 1 ? &t.view : t.layerViews;
    fb.width = uint32_t(w);
    fb.height = uint32_t(h);
    // One framebuffer layer, although the image may have four: the layers are attached side by
    // side as separate colour attachments, so one draw writes all of them.
    fb.layers = 1;
    if (vkCreateFramebuffer(device, &fb, nullptr, &t.framebuffer) != VK_SUCCESS) {
      t.framebuffer = VK_NULL_HANDLE;
      return false;
    }
  }
  if (withDescriptor) {
    VkDescriptorSetAllocateInfo alloc2{};
    alloc2.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc2.descriptorPool = g_vkCtx.descriptorPool;
    alloc2.descriptorSetCount = 1;
    alloc2.pSetLayouts = &samplerSetLayout;
    if (vkAllocateDescriptorSets(device, &alloc2, &t.descriptorSet) != VK_SUCCESS) {
      t.descriptorSet = VK_NULL_HANDLE;
      return false;
    }
    // An image filled by upload is shown directly and follows the user's filter setting through
    // gameSampler, so setFilterMode has to rewrite this set when it replaces that sampler.
    // Rendered targets are read texel by texel with the nearest sampler.
    writeImageDescriptor(device, t.descriptorSet, 0, t.view, sampledOnly ? gameSampler : nearestSampler);
  }
  return true;
}

// Frees dependants before what they refer to: the set and the framebuffer before the views, the
// views before the image, the memory last. Assigning an empty Target clears all handles, so a
// second call does nothing. Callers make sure that no submitted work still uses the target.
void Resources::destroyTarget(Target& t) {
  const VkDevice device = g_vkCtx.device;
  if (t.descriptorSet) vkFreeDescriptorSets(device, g_vkCtx.descriptorPool, 1, &t.descriptorSet);
  if (t.framebuffer) vkDestroyFramebuffer(device, t.framebuffer, nullptr);
  for (VkImageView& v : t.layerViews)
    if (v) vkDestroyImageView(device, v, nullptr);
  if (t.view) vkDestroyImageView(device, t.view, nullptr);
  if (t.image) vkDestroyImage(device, t.image, nullptr);
  if (t.memory) vkFreeMemory(device, t.memory, nullptr);
  t = Target{};
}

// ---- Renderer

VulkanGameRenderer::~VulkanGameRenderer() = default;

// Makes everything that depends on the source size or the swapchain's image count. The ImGui
// Vulkan backend must already be running, since some descriptor sets come from it, and so must the
// swapchain, whose render pass the present pipeline is built for. Most failures end the process;
// missing GPU timers only print a message.
void VulkanGameRenderer::init(int w, int h) {
  width = w;
  height = h;
  // The environment decides the starting value. resize runs through here as well and afterwards
  // puts back the value that was in force before.
  deditherEnabled = envFlagEnabled("GENESIS_ZOZUREDIDARU_DEDITHER") ? deditherAvailable : false;
  previewDirty = true;
  if (const char* debug = std::getenv("GENESIS_ZOZUREDIDARU_DEBUG"))
    setZozureDidaruDebugMode(std::atoi(debug));

  resources = std::make_unique<VkResources>();
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  const VkPhysicalDevice gpu = g_vkCtx.physicalDevice;

  // Profile switches (read at every init).
  r.timersRequested = envFlagEnabled("GENESIS_ZOZUREDIDARU_GPU_TIMERS");
  // GPU timers imply CPU profiling; the other variable gives CPU recording times alone.
  r.profiling = r.timersRequested || envFlagEnabled("GENESIS_SHADER_PROFILE");
  // Each reason for doing without timers leaves its own timerStatus for the printed summary. The
  // rest of the renderer looks at timersActive only, so it works the same whether the timers were
  // not asked for or not supported.
  if (r.timersRequested) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(gpu, &props);
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, families.data());
    r.timerQueueFamily = g_vkCtx.queueFamily;
    r.timestampPeriodNs = props.limits.timestampPeriod;
    const char* unsupported =
        "Vulkan ZozureDidaru GPU timers disabled: graphics queue does not expose timestamp queries\n";
    if (r.timerQueueFamily >= familyCount) {
      r.timerStatus = "queue_family_unavailable";
      std::fprintf(stderr, "%s", unsupported);
    } else {
      r.timestampValidBits = families[r.timerQueueFamily].timestampValidBits;
      // Zero valid bits means that the queue cannot write timestamps. The period is tested as "not
      // greater than zero", which also rejects a NaN.
      if (r.timestampValidBits == 0 || !(r.timestampPeriodNs > 0.0f)) {
        r.timerStatus = r.timestampValidBits == 0 ? "timestamp_valid_bits_zero" : "timestamp_period_zero";
        std::fprintf(stderr, "%s", unsupported);
      } else {
        VkQueryPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
        pool.queryType = VK_QUERY_TYPE_TIMESTAMP;
        pool.queryCount = kTimestampQueries;
        if (vkCreateQueryPool(device, &pool, nullptr, &r.queryPool) != VK_SUCCESS) {
          r.queryPool = VK_NULL_HANDLE;
          r.timerStatus = "query_pool_create_failed";
          std::fprintf(stderr,
                       "Vulkan ZozureDidaru GPU timers disabled: failed to create timestamp query pool\n");
        } else {
          r.timersActive = true;
          r.timerStatus = "enabled";
          r.timerRecords.reserve(kTimerRecordCapacity);
        }
      }
    }
  }

  // Per-image upload buffers.
  const size_t n = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
  r.frames.resize(g_vkCtx.windowData.ImageCount);
  // Each record holds all six source planes at 4 bytes per pixel, hence 24 bytes per pixel. A
  // source of 320 x 224 has 71,680 pixels and needs 1,720,320 bytes. One record per swapchain
  // image lets the CPU fill the current one without touching what another image's commands read.
  for (VkResources::FrameRecord& f : r.frames)
    createMappedBuffer(device, gpu, VkDeviceSize(n) * 24, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, f.uploadBuffer,
                       f.uploadMemory, f.uploadMapping);

  // Source images.
  static const struct {
    // The two colour pictures are B8G8R8A8, the metadata and the mesh overlay R8G8B8A8. Row i
    // describes the image that receives plane i of the upload buffer, so the order here, in the
    // put calls of upload and in the copy loop has to stay the same.
    VkFormat format;
    const char* create;
    const char* allocate;
    const char* bind;
  } kSources[kSourceImageCount] = {
      {VK_FORMAT_B8G8R8A8_UNORM, "vkCreateImage(game texture)", "vkAllocateMemory(game texture)",
       "vkBindImageMemory(game texture)"},
      {VK_FORMAT_R8G8B8A8_UNORM, "vkCreateImage(rich metadata)", "vkAllocateMemory(rich metadata)",
       "vkBindImageMemory(rich metadata)"},
      {VK_FORMAT_B8G8R8A8_UNORM, "vkCreateImage(underlay)", "vkAllocateMemory(underlay)",
       "vkBindImageMemory(underlay)"},
      {VK_FORMAT_R8G8B8A8_UNORM, "vkCreateImage(underlay metadata)", "vkAllocateMemory(underlay metadata)",
       "vkBindImageMemory(underlay metadata)"},
      {VK_FORMAT_R8G8B8A8_UNORM, "vkCreateImage(transparent candidate metadata)",
       "vkAllocateMemory(transparent candidate metadata)",
       "vkBindImageMemory(transparent candidate metadata)"},
      {VK_FORMAT_R8G8B8A8_UNORM, "vkCreateImage(mesh overlay)", "vkAllocateMemory(mesh overlay)",
       "vkBindImageMemory(mesh overlay)"},
  };
  for (int i = 0; i < kSourceImageCount; ++i) {
    VkResources::Source& s = r.sources[size_t(i)];
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = kSources[i].format;
    info.extent = {uint32_t(w), uint32_t(h), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // These images are only filled by copies and sampled, so unlike the rendered targets they need
    // no attachment usage.
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    requireVkSuccess(vkCreateImage(device, &info, nullptr, &s.image), kSources[i].create);
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, s.image, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = requireMemoryType(gpu, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    requireVkSuccess(vkAllocateMemory(device, &alloc, nullptr, &s.memory), kSources[i].allocate);
    requireVkSuccess(vkBindImageMemory(device, s.image, s.memory, 0), kSources[i].bind);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = s.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = kSources[i].format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCreateImageView(device, &view, nullptr, &s.view);
  }

  // gameSampler starts as nearest and is replaced by setFilterMode. nearestSampler is a separate
  // object with the same settings, so that the passes that need exact texels are not affected by
  // the user's filter choice.
  r.gameSampler = makeSampler(device, false);
  r.nearestSampler = makeSampler(device, false);
  r.linearSampler = makeSampler(device, true);

  const VkImageLayout readOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // These sets are allocated by the ImGui backend and have to be returned through its
  // RemoveTexture. They are bound with pipeline layouts made from samplerSetLayout, which
  // therefore has to stay compatible with the backend's own: one combined image sampler at binding
  // 0.
  r.gameTextureSet = ImGui_ImplVulkan_AddTexture(r.gameSampler, r.sources[kGameImage].view, readOnly);
  r.gameNearestSet = ImGui_ImplVulkan_AddTexture(r.nearestSampler, r.sources[kGameImage].view, readOnly);
  r.richMetadataSet = ImGui_ImplVulkan_AddTexture(r.nearestSampler, r.sources[kRichImage].view, readOnly);
  r.underlaySet = ImGui_ImplVulkan_AddTexture(r.nearestSampler, r.sources[kUnderlayImage].view, readOnly);
  r.underlayMetadataSet =
      ImGui_ImplVulkan_AddTexture(r.nearestSampler, r.sources[kUnderlayMetadataImage].view, readOnly);

  for (VkResources::FrameRecord& f : r.frames)
    createMappedBuffer(device, gpu, kVertexBufferBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, f.vertexBuffer,
                       f.vertexMemory, f.vertexMapping);
  for (VkResources::FrameRecord& f : r.frames) {
    createMappedBuffer(device, gpu, kUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, f.uniformBuffer,
                       f.uniformMemory, f.uniformMapping);
    // Gives the buffer defined contents from the start; renderZozureDidaruPasses overwrites the
    // current record's block whenever the chain runs.
    std::memcpy(f.uniformMapping, &profileUniforms, kUniformBytes);
  }

  r.samplerSetLayout = makeSetLayout(device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1);
  r.profileSetLayout = makeSetLayout(device, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
  r.lateDetailSetLayout = makeSetLayout(device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 6);
  if (!r.lateDetailSetLayout) {
    std::fprintf(stderr, "Failed to create Vulkan ZozureDidaru late-detail descriptor layout: %d\n",
                 int(VK_ERROR_INITIALIZATION_FAILED));
    std::abort();
  }

  const uint32_t records = uint32_t(r.frames.size());
  // Vulkan does not allow a pool for zero sets, so an empty frame list still asks for one. The
  // sets are not freed one by one: destroying the pool in teardown releases them.
  VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(records, 1u)};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = std::max(records, 1u);
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &poolSize;
  vkCreateDescriptorPool(device, &poolInfo, nullptr, &r.profileDescriptorPool);
  for (VkResources::FrameRecord& f : r.frames) {
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = r.profileDescriptorPool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &r.profileSetLayout;
    vkAllocateDescriptorSets(device, &alloc, &f.profileSet);
    VkDescriptorBufferInfo buffer{f.uniformBuffer, 0, kUniformBytes};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = f.profileSet;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &buffer;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  }

  // The range covers the whole PushConstants block, and its stage flags are the ones that the
  // vkCmdPushConstants calls repeat; Vulkan requires a push to name every stage of the range it
  // touches.
  const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 128};
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &r.samplerSetLayout;
  layoutInfo.pushConstantRangeCount = 1;
  layoutInfo.pPushConstantRanges = &push;
  vkCreatePipelineLayout(device, &layoutInfo, nullptr, &r.presentPipelineLayout);
  // Sets 0 to 7 of the offscreen passes: a uniform block at 3, six samplers together at 7 and one
  // sampler in each of the others. The arrays bound in renderZozureDidaruPasses follow this order.
  // A pass whose shader needs fewer inputs, such as dedither or edges, binds only the first sets.
  const VkDescriptorSetLayout detailSets[8] = {r.samplerSetLayout, r.samplerSetLayout,   r.samplerSetLayout,
                                               r.profileSetLayout, r.samplerSetLayout,   r.samplerSetLayout,
                                               r.samplerSetLayout, r.lateDetailSetLayout};
  layoutInfo.setLayoutCount = 8;
  layoutInfo.pSetLayouts = detailSets;
  if (VkResult res = vkCreatePipelineLayout(device, &layoutInfo, nullptr, &r.detailPipelineLayout);
      res != VK_SUCCESS) {
    std::fprintf(stderr, "Failed to create Vulkan ZozureDidaru detail pipeline layout: %d\n", int(res));
    std::abort();
  }

  // A render pass fixes format and attachment count, so one object serves all targets of a kind.
  // The four attachments of the metrics pass are the four layers of its target.
  r.colorRenderPass = makeRenderPass(device, VK_FORMAT_R8G8B8A8_UNORM, 1);
  r.floatRenderPass = makeRenderPass(device, VK_FORMAT_R32G32B32A32_SFLOAT, 1);
  requireVkSuccess(makeRenderPassChecked(device, VK_FORMAT_R32G32B32A32_SFLOAT, 4, r.metricsRenderPass),
                   "create ZozureDidaru metrics render pass");

  // The passthrough alone here: the pipelines of the other modes are made
  // at their first use (ensurePipelines), off the way to the first frame.
  const VkShaderModule vert = makeShaderModule(device, VulkanShader::Vert);
  const VkShaderModule passthrough = makeShaderModule(device, VulkanShader::Passthrough);
  r.passthroughPipeline =
      makePipeline(device, r.presentPipelineLayout, g_vkCtx.windowData.RenderPass, vert, passthrough, 1);
  // Only an alias that says which pipeline presents the picture; teardown clears it without
  // destroying it. It starts with the passthrough, which is why resize calls setShaderMode after
  // init to select the one for the kept mode.
  r.presentPipeline = r.passthroughPipeline;
  for (VkShaderModule m : {vert, passthrough})
    if (m) vkDestroyShaderModule(device, m, nullptr);
  ensurePipelines(r, shaderMode);
}

// Makes the pipelines that `mode` needs and that do not exist yet, then returns at once on later
// calls. chainRuns asks for the chain's pipelines in another mode too, which the composite effect
// needs. The call can come in the middle of recording, since creating pipelines records nothing.
void VulkanGameRenderer::ensurePipelines(VkResources& r, ShaderMode mode, bool chainRuns) {
  const bool hybrid = mode == ShaderMode::Hybrid && !r.hybridPipelineMade;
  const bool chain = (chainRuns || mode == ShaderMode::ZozureDidaru) && !r.chainPipelinesMade;
  if (!hybrid && !chain) return;
  const VkDevice device = g_vkCtx.device;
  VkShaderModule modules[kVulkanShaderCount]{};
  // Creates a shader module at its first request and hands out the same one afterwards, so the
  // vertex shader is shared by all pipelines of this call and unused shaders are not created. The
  // loop at the end destroys what was made.
  auto module = [&](VulkanShader s) {
    VkShaderModule& m = modules[int(s)];
    if (!m) m = makeShaderModule(device, s);
    return m;
  };
  const VkShaderModule vert = module(VulkanShader::Vert);
  const VkRenderPass swapchainPass = g_vkCtx.windowData.RenderPass;
  if (hybrid) {
    r.hybridPipelineMade = true;
    r.hybridPipeline =
        makePipeline(device, r.presentPipelineLayout, swapchainPass, vert, module(VulkanShader::Hybrid), 1);
  }
  if (chain) {
    // Set before the work is done, which is harmless because a pipeline that cannot be made ends
    // the process. teardown clears both flags, so the next resources build their own.
    r.chainPipelinesMade = true;
    r.zozureDidaruPresentPipeline = makePipeline(device, r.presentPipelineLayout, swapchainPass, vert,
                                                 module(VulkanShader::Passthrough), 1);
    r.analysisPipeline = makePipeline(device, r.detailPipelineLayout, r.colorRenderPass, vert,
                                      module(VulkanShader::Analysis), 1);
    r.contoursPipeline = makePipeline(device, r.detailPipelineLayout, r.colorRenderPass, vert,
                                      module(VulkanShader::Contours), 1);
    r.metricsPipeline = makePipeline(device, r.detailPipelineLayout, r.metricsRenderPass, vert,
                                     module(VulkanShader::Metrics), 4);
    r.deditherPipeline = makePipeline(device, r.detailPipelineLayout, r.floatRenderPass, vert,
                                      module(VulkanShader::DeditherGuard), 1);
    r.blurPipeline = makePipeline(device, r.detailPipelineLayout, r.colorRenderPass, vert,
                                  module(VulkanShader::HorizontalBlur), 1);
    r.reconstructPipeline = makePipeline(device, r.presentPipelineLayout, r.colorRenderPass, vert,
                                         module(VulkanShader::Reconstruct), 1);
    r.detailPipeline = makePipeline(device, r.detailPipelineLayout, r.colorRenderPass, vert,
                                    module(VulkanShader::Detail), 1);
    r.fallbackDetailPipeline = makePipeline(device, r.detailPipelineLayout, r.colorRenderPass, vert,
                                            module(VulkanShader::FallbackDetail), 1);
  }
  for (VkShaderModule m : modules)
    if (m) vkDestroyShaderModule(device, m, nullptr);
}

// Writes the frame's planes into the current record's staging memory and records their copies into
// the source images. It must run while the host frame's command buffer is open and inside the
// swapchain pass, because recordUploadCopies ends that pass first. previewRefresh changes nothing
// but the profile: such an upload is not counted.
void VulkanGameRenderer::upload(const RenderFrameStreams& frame, bool previewRefresh) {
  if (!resources) return;
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  ImGui_ImplVulkanH_Window& wd = g_vkCtx.windowData;
  const RenderFrameStreams packed = packedFrameStreams(frame);
  previewDirty = true;
  VkResources::FrameRecord& rec = r.frames[wd.FrameIndex];
  const size_t n = size_t(width) * size_t(height);
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;

  // "Compare with Raw".
  r.rawComparisonActive = false;
  // The comparison needs its extra copy only when something alters the picture: a shader mode or
  // the composite effect. With neither, or after an earlier failure, the flag stays false and
  // drawFrame leaves out the raw part.
  if (rawComparisonSplit > 0.0f && (shaderMode != ShaderMode::None || zozureDidaruCompositeEffectOn()) &&
      !r.rawComparisonUnavailable) {
    bool ok = true;
    // The image is made once and shared, while each swapchain image gets its own staging buffer on
    // the first frame that needs it. With three images the buffer part below therefore runs on up
    // to three different frames.
    if (!r.rawComparisonTarget.image)
      ok = r.createTarget(r.rawComparisonTarget, width, height, VK_FORMAT_B8G8R8A8_UNORM, VK_NULL_HANDLE, 1,
                          true, true);
    if (ok && !rec.rawBuffer) {
      VkBufferCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
      info.size = VkDeviceSize(n) * 4;
      info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
      ok = vkCreateBuffer(device, &info, nullptr, &rec.rawBuffer) == VK_SUCCESS;
      if (!ok) rec.rawBuffer = VK_NULL_HANDLE;
      int type = -1;
      VkMemoryRequirements req{};
      if (ok) {
        vkGetBufferMemoryRequirements(device, rec.rawBuffer, &req);
        // Here a missing memory type is reported through `ok` instead of ending the process, as
        // the comparison is an optional extra.
        type = findMemoryType(g_vkCtx.physicalDevice, req.memoryTypeBits,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        ok = type >= 0;
      }
      if (ok) {
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = uint32_t(type);
        ok = vkAllocateMemory(device, &alloc, nullptr, &rec.rawMemory) == VK_SUCCESS;
        if (!ok) rec.rawMemory = VK_NULL_HANDLE;
      }
      ok = ok && vkBindBufferMemory(device, rec.rawBuffer, rec.rawMemory, 0) == VK_SUCCESS;
      ok = ok && vkMapMemory(device, rec.rawMemory, 0, VK_WHOLE_SIZE, 0, &rec.rawMapping) == VK_SUCCESS;
      if (!ok) {
        // After a failed map the pointer means nothing, so it is cleared before the cleanup, which
        // would otherwise unmap memory that was not mapped.
        rec.rawMapping = nullptr;
        destroyMappedBuffer(device, rec.rawBuffer, rec.rawMemory, rec.rawMapping);
      }
    }
    if (!ok) {
      // Frames already submitted may still sample the comparison image, so the device has to be
      // idle before it is destroyed. The flag set below stops further attempts for the life of
      // these resources.
      vkDeviceWaitIdle(device);
      r.destroyTarget(r.rawComparisonTarget);
      r.rawComparisonUnavailable = true;
      std::fprintf(stderr, "[Vulkan] Raw comparison unavailable; preserving normal output\n");
    }
    r.rawComparisonActive = r.rawComparisonTarget.image && rec.rawBuffer;
  }
  rawComparisonEnabled = !r.rawComparisonUnavailable;
  // Taken from the packed frame before prepareWorkingPlanes runs, so this copy shows the frame as
  // it was delivered.
  if (r.rawComparisonActive) std::memcpy(rec.rawMapping, packed.color, n * 4);

  // Has to come before the next statement, which tells prepareWorkingPlanes whether the detail
  // pipeline will be used; until the pipelines are made, that handle is null.
  if (zozure) ensurePipelines(r, shaderMode);
  const RenderFrameStreams work = prepareWorkingPlanes(packed, r.detailPipeline && !forceFallbackDetail);
  uint32_t* staging = static_cast<uint32_t*>(rec.uploadMapping);
  // Planes lie one after another, n words each. For 320 x 224, plane 2 starts at word 143,360,
  // which is byte 573,440 and the same as the bufferOffset that recordUploadCopies computes for
  // image 2.
  auto plane = [&](int p) { return staging + size_t(p) * n; };
  // An absent plane is filled with zeros and not skipped: all six images are copied in
  // ZozureDidaru mode, and the staging memory still holds whatever an earlier frame put there.
  auto put = [&](int p, const uint32_t* words) {
    if (words)
      std::memcpy(plane(p), words, n * 4);
    else
      std::memset(plane(p), 0, n * 4);
  };
  // With a layer plane in ZozureDidaru mode the picture comes from the member gameUploadBuffer,
  // and the metadata from presentedMetadata if the frame has any. In every other case the pointers
  // of the working frame are used as they are.
  const bool compact = zozure && work.layer;
  put(0, compact ? gameUploadBuffer.data() : work.color);
  if (zozure) {
    const uint32_t* rich = (work.layer && work.richMetadata) ? presentedMetadata.data() : work.richMetadata;
    put(1, rich);
    // A frame without an underlay uses its own picture and metadata in that place, so passes that
    // read the underlay find the front pixels there and not black. The candidate and mesh planes
    // have no such substitute and become zero.
    put(2, work.underlayColor ? work.underlayColor : work.color);
    put(3, work.underlayMetadata ? work.underlayMetadata : work.richMetadata);
    put(4, work.transparentCandidateMetadata);
    put(5,
        meshOverlayActive && !meshOverlay.overlayImage.empty() ? meshOverlay.overlayImage.data() : nullptr);
  }

  recordUploadCopies(zozure, r.profiling && !previewRefresh);
}

// Records the copies from staging memory to the source images. Copies are not allowed inside a
// render pass, so the swapchain pass is ended first and begun again at the end, leaving the caller
// in the state it had. Outside ZozureDidaru mode just the picture is copied, as the other shaders
// do not read the other planes.
void VulkanGameRenderer::recordUploadCopies(bool zozure, bool timed) {
  VkResources& r = *resources;
  ImGui_ImplVulkanH_Window& wd = g_vkCtx.windowData;
  VkResources::FrameRecord& rec = r.frames[wd.FrameIndex];
  const size_t n = size_t(width) * size_t(height);
  const VkCommandBuffer cmd = wd.Frames[int(wd.FrameIndex)].CommandBuffer;
  vkCmdEndRenderPass(cmd);
  VulkanGpuTimerRecord timer;
  // Reserved after the render pass has ended, because it records a query reset.
  const bool gpu = timed && r.timersActive &&
                   prepareVulkanGpuTimerRecord(cmd, r.queryPool, r.timerRecords, r.nextQuery,
                                               r.queryCapacityExhausted, &r.stats[kStatUpload], timer);
  const auto start = std::chrono::steady_clock::now();
  if (gpu) vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, r.queryPool, timer.startQuery);

  const int images = zozure ? kSourceImageCount : 1;
  for (int i = 0; i < images; ++i) {
    // An image that was copied before is in the sampling layout and may still be read by earlier
    // fragment work, so the barrier waits for that. A new one has no contents and nothing to wait
    // for. The flag is kept per image, since images 1 to 5 may get their first copy much later
    // than image 0.
    if (r.written[size_t(i)])
      imageBarrier(cmd, r.sources[size_t(i)].image, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT);
    else
      imageBarrier(cmd, r.sources[size_t(i)].image, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  }
  Target& raw = r.rawComparisonTarget;
  if (r.rawComparisonActive) {
    // The comparison image follows the same rule, but tracks its state in Target::layout and not
    // in `written`. A first use starts from the undefined layout with nothing to wait for.
    const bool wasRead = raw.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    imageBarrier(cmd, raw.image, 1, VkImageLayout(raw.layout), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 wasRead ? VK_ACCESS_SHADER_READ_BIT : 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                 wasRead ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT);
  }
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {uint32_t(width), uint32_t(height), 1};
  for (int i = 0; i < images; ++i) {
    // Image i reads plane i: offset n x 4 x i bytes. Row length and image height stay 0 in the
    // copy, which tells Vulkan that the rows are tightly packed.
    copy.bufferOffset = VkDeviceSize(n) * 4 * VkDeviceSize(i);
    vkCmdCopyBufferToImage(cmd, rec.uploadBuffer, r.sources[size_t(i)].image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  }
  // Makes the copied texels visible to the fragment shaders and moves the image to the layout that
  // its descriptors name.
  auto toRead = [&](VkImage image) {
    imageBarrier(cmd, image, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
  };
  toRead(r.sources[kGameImage].image);
  if (r.rawComparisonActive) {
    // The raw buffer holds a single plane, so the offset left by the loop above has to go back to
    // 0.
    copy.bufferOffset = 0;
    vkCmdCopyBufferToImage(cmd, rec.rawBuffer, raw.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    toRead(raw.image);
    raw.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }
  for (int i = 1; i < images; ++i) toRead(r.sources[size_t(i)].image);

  if (gpu) vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, r.queryPool, timer.endQuery);
  // CPU time covers recording the commands, not their execution; that is what the timestamps
  // measure.
  if (timed) {
    r.stats[kStatUpload].cpuNanoseconds += uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    ++r.stats[kStatUpload].count;
  }
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = wd.RenderPass;
  begin.framebuffer = wd.Frames[int(wd.FrameIndex)].Framebuffer;
  begin.renderArea.extent = {uint32_t(wd.Width), uint32_t(wd.Height)};
  begin.clearValueCount = 1;
  begin.pClearValues = &wd.ClearValue;
  vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // Set only now, because the barriers above still needed the old values. renderPreview also reads
  // the picture's flag to tell whether there is anything to show.
  for (int i = 0; i < images; ++i) r.written[size_t(i)] = true;
}

// Takes planes that are already prepared, so it skips the packing and prepareWorkingPlanes steps
// of upload and copies them as given. The size has to match the renderer exactly and the picture
// and rich metadata have to be present; otherwise it prints a message and the images keep what
// they held.
void VulkanGameRenderer::uploadPrepared(const ZozureDidaruPrototypeFixtureFrame& frame) {
  if (!resources) return;
  if (frame.width != width || frame.height != height || !frame.source || !frame.richMetadata) {
    std::fprintf(stderr, "Prepared planes of %dx%d do not fit the renderer's %dx%d\n", frame.width,
                 frame.height, width, height);
    return;
  }
  VkResources& r = *resources;
  // There is no unprocessed frame to compare with here, so the comparison is off until the next
  // upload decides again.
  r.rawComparisonActive = false;
  prepareZozureDidaruPlanes(frame);
  const size_t n = size_t(width) * size_t(height);
  uint32_t* staging = static_cast<uint32_t*>(r.frames[g_vkCtx.windowData.FrameIndex].uploadMapping);
  auto put = [&](int p, const uint32_t* words) {
    if (words)
      std::memcpy(staging + size_t(p) * n, words, n * 4);
    else
      std::memset(staging + size_t(p) * n, 0, n * 4);
  };
  put(0, frame.source);
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;
  if (zozure) {
    // What upload gives a frame without an optional plane.
    put(1, frame.richMetadata);
    put(2, frame.underlayColor ? frame.underlayColor : frame.source);
    put(3, frame.underlayMetadata ? frame.underlayMetadata : frame.richMetadata);
    put(4, frame.transparentCandidateMetadata);
    put(5, frame.meshOverlay);
  }
  recordUploadCopies(zozure, r.profiling);
}

void VulkanGameRenderer::resize(int w, int h) {
  // The shell's hand-over can pass an empty frame; zero-size images would
  // end the process, so the current resources stay.
  if (w < 1 || h < 1) return;
  // Size and image count both have to match, since there is one frame record per swapchain image.
  // A swapchain rebuilt with three images instead of two therefore causes a rebuild even at the
  // same size.
  if (resources && w == width && h == height && resources->frames.size() == g_vkCtx.windowData.ImageCount)
    return;
  // init reads the debug mode and the dedither switch from the environment again, and fresh
  // resources start with default filter and counters, so everything that should outlast the
  // rebuild is saved here first.
  const ShaderMode keptMode = shaderMode;
  const int keptDebug = debugMode;
  const bool keptLinear = resources ? resources->linearFilter : false;
  const bool keptDedither = deditherEnabled;
  uint64_t keptFrames = 0;
  std::array<ShaderPassProfileStats, kStatCount> keptStats{};
  if (resources) {
    // Resolving adds the GPU times into the stats, so it has to come before they are copied.
    // teardown asks for the same again, but timersResolved makes that second call return at once.
    resolveShaderProfileGpuTimers();
    keptFrames = resources->profileFrames;
    keptStats = resources->stats;
  }
  // The old size and image count are still in use by these resources, so they go completely before
  // init makes the new ones. Afterwards the filter needs resources to act on, which is why it is
  // set after init.
  teardown(false);
  init(w, h);
  setShaderMode(keptMode);
  setFilterMode(keptLinear);
  setZozureDidaruDebugMode(keptDebug);
  previewDirty = true;
  deditherEnabled = keptDedither && deditherAvailable;
  resources->profileFrames = keptFrames;
  resources->stats = keptStats;
}

// A descriptor holds its sampler, so changing the filter means a new sampler and new descriptors
// for the two images shown through it: the picture and the raw comparison. Without resources the
// call has no effect and the choice is not stored.
void VulkanGameRenderer::setFilterMode(bool linear) {
  if (!resources || resources->linearFilter == linear) return;
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  previewDirty = true;
  r.linearFilter = linear;
  // Submitted frames may still use the old sampler and its sets, and neither may be destroyed or
  // rewritten until they are done.
  vkDeviceWaitIdle(device);
  vkDestroySampler(device, r.gameSampler, nullptr);
  r.gameSampler = makeSampler(device, linear);
  if (r.gameTextureSet) ImGui_ImplVulkan_RemoveTexture(r.gameTextureSet);
  r.gameTextureSet = ImGui_ImplVulkan_AddTexture(r.gameSampler, r.sources[kGameImage].view,
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (r.rawComparisonTarget.descriptorSet)
    writeImageDescriptor(device, r.rawComparisonTarget.descriptorSet, 0, r.rawComparisonTarget.view,
                         r.gameSampler);
}

// The mode is stored even without resources; init then makes its pipelines. Selecting it again is
// cheap but not pointless, because after resize the mode is unchanged while presentPipeline still
// has to be chosen.
void VulkanGameRenderer::setShaderMode(ShaderMode mode) {
  if (mode != shaderMode) {
    previewDirty = true;
    shaderMode = mode;
  }
  if (!resources) return;
  VkResources& r = *resources;
  // Before the switch, which copies the handles: taken earlier, the handle of a mode used for the
  // first time would be null.
  ensurePipelines(r, mode);
  switch (mode) {
    case ShaderMode::None: r.presentPipeline = r.passthroughPipeline; break;
    case ShaderMode::ZozureDidaru: r.presentPipeline = r.zozureDidaruPresentPipeline; break;
    case ShaderMode::Hybrid: r.presentPipeline = r.hybridPipeline; break;
    default: break;
  }
}

// Removes the ImGui set first, then the view it refers to, then the target with its image. Size
// and format are cleared so that renderPreview builds everything anew. The device has to be idle,
// and teardown and renderPreview see to that.
void VulkanGameRenderer::destroyPreview() {
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  if (r.previewTexture) ImGui_ImplVulkan_RemoveTexture(r.previewTexture);
  r.previewTexture = VK_NULL_HANDLE;
  if (r.previewOpaqueView) vkDestroyImageView(device, r.previewOpaqueView, nullptr);
  r.previewOpaqueView = VK_NULL_HANDLE;
  r.destroyTarget(r.previewTarget);
  if (r.previewRenderPass) vkDestroyRenderPass(device, r.previewRenderPass, nullptr);
  r.previewRenderPass = VK_NULL_HANDLE;
  r.previewTargetFormat = VK_FORMAT_UNDEFINED;
  r.previewTargetWidth = r.previewTargetHeight = 0;
}

void VulkanGameRenderer::destroyZozureDidaruTargets() {
  if (!resources) return;
  VkResources& r = *resources;
  if (r.blurPresentSet) ImGui_ImplVulkan_RemoveTexture(r.blurPresentSet);
  r.blurPresentSet = VK_NULL_HANDLE;
  // The late-detail set refers to views of the targets destroyed below, so it goes first.
  if (r.lateDetailSet) vkFreeDescriptorSets(g_vkCtx.device, g_vkCtx.descriptorPool, 1, &r.lateDetailSet);
  r.lateDetailSet = VK_NULL_HANDLE;
  for (Target* t : {&r.reconstructTarget, &r.routeMapTarget, &r.edgeTarget, &r.metricsTarget,
                    &r.deditherTarget, &r.blurTarget, &r.detailTarget})
    r.destroyTarget(*t);
  // Zero sizes make the reuse test in drawFrame fail, so the next chain run rebuilds the targets.
  r.detailWidth = r.detailHeight = r.blurWidth = r.blurHeight = 0;
}

// Waits for the GPU, settles the profile and then destroys the Vulkan objects. The ImGui backend
// and the device must still exist, as sets are returned to the one and everything else is
// destroyed on the other. Without resources it does nothing, so it may be called twice.
void VulkanGameRenderer::teardown(bool printSummary) {
  if (!resources) return;
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  vkDeviceWaitIdle(device);
  // The timestamps live in the query pool, so they are read before it is destroyed. The summary
  // reads them itself; resize passes false and only collects them.
  if (printSummary)
    printShaderProfileSummary();
  else
    resolveShaderProfileGpuTimers();
  destroyPreview();
  previewDirty = true;
  previewWidth = previewHeight = 0;
  destroyZozureDidaruTargets();
  // presentPipeline is not in this list because it repeats one of these handles, which would then
  // be destroyed twice.
  for (VkPipeline* p :
       {&r.passthroughPipeline, &r.hybridPipeline, &r.zozureDidaruPresentPipeline, &r.analysisPipeline,
        &r.contoursPipeline, &r.metricsPipeline, &r.deditherPipeline, &r.blurPipeline, &r.reconstructPipeline,
        &r.detailPipeline, &r.fallbackDetailPipeline}) {
    if (*p) vkDestroyPipeline(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  r.presentPipeline = VK_NULL_HANDLE;
  r.hybridPipelineMade = r.chainPipelinesMade = false;
  if (r.presentPipelineLayout) vkDestroyPipelineLayout(device, r.presentPipelineLayout, nullptr);
  if (r.detailPipelineLayout) vkDestroyPipelineLayout(device, r.detailPipelineLayout, nullptr);
  for (VkRenderPass p : {r.colorRenderPass, r.floatRenderPass, r.metricsRenderPass})
    if (p) vkDestroyRenderPass(device, p, nullptr);
  if (r.queryPool) vkDestroyQueryPool(device, r.queryPool, nullptr);
  for (VkDescriptorSetLayout l : {r.samplerSetLayout, r.profileSetLayout, r.lateDetailSetLayout})
    if (l) vkDestroyDescriptorSetLayout(device, l, nullptr);
  if (r.profileDescriptorPool) vkDestroyDescriptorPool(device, r.profileDescriptorPool, nullptr);
  for (VkDescriptorSet s :
       {r.underlayMetadataSet, r.underlaySet, r.richMetadataSet, r.gameNearestSet, r.gameTextureSet})
    if (s) ImGui_ImplVulkan_RemoveTexture(s);
  for (VkSampler s : {r.gameSampler, r.nearestSampler, r.linearSampler})
    if (s) vkDestroySampler(device, s, nullptr);
  for (VkResources::Source& s : r.sources) {
    if (s.view) vkDestroyImageView(device, s.view, nullptr);
    if (s.image) vkDestroyImage(device, s.image, nullptr);
    if (s.memory) vkFreeMemory(device, s.memory, nullptr);
  }
  r.destroyTarget(r.rawComparisonTarget);
  for (VkResources::FrameRecord& f : r.frames) {
    destroyMappedBuffer(device, f.uploadBuffer, f.uploadMemory, f.uploadMapping);
    destroyMappedBuffer(device, f.rawBuffer, f.rawMemory, f.rawMapping);
    destroyMappedBuffer(device, f.vertexBuffer, f.vertexMemory, f.vertexMapping);
    destroyMappedBuffer(device, f.uniformBuffer, f.uniformMemory, f.uniformMapping);
  }
  r.timerRecords.clear();
  resources.reset();
}

void VulkanGameRenderer::shutdown() {
  teardown(true);
}

void VulkanGameRenderer::draw(int W, int H, ScalingMode scaling, AspectRatio aspect) {
  drawFrame(W, H, scaling, aspect, false);
}

namespace {

// Records offscreen passes into one command buffer. No render pass may be open while it is used,
// since pass begins its own and timed may reset queries.
struct PassRecorder {
  VkCommandBuffer cmd;
  VkBuffer vertexBuffer;
  Resources& r;

  // Timing of one operation: CPU recording time when profiling, timestamps
  // around it when a query pair could be reserved.
  template <typename F>
  void timed(VulkanGameRenderer::Stat stat, F&& record) {
    // Reserving the queries can fail when the pool is used up. The operation is then recorded all
    // the same and still counted on the CPU side, which is how count can grow beyond the number of
    // GPU samples.
    if (!r.profiling && !r.timersActive) {
      record();
      return;
    }
    VulkanGpuTimerRecord timer;
    const bool gpu =
        r.timersActive && prepareVulkanGpuTimerRecord(cmd, r.queryPool, r.timerRecords, r.nextQuery,
                                                      r.queryCapacityExhausted, &r.stats[stat], timer);
    const auto start = std::chrono::steady_clock::now();
    // The start is written as early as the pipeline allows and the end after all stages, so the
    // pair encloses the whole pass with its barriers.
    if (gpu) vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, r.queryPool, timer.startQuery);
    record();
    if (gpu) vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, r.queryPool, timer.endQuery);
    if (r.profiling) {
      r.stats[stat].cpuNanoseconds += uint64_t(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
              .count());
      ++r.stats[stat].count;
    }
  }

  // Draws one full-target quad from `slot` and leaves the target ready for sampling. t.layout is
  // read before and updated after each transition, so passes can be put in any order without
  // knowing what happened to the target earlier. The sets must match the first setCount entries of
  // `layout`.
  void pass(Target& t, VkRenderPass renderPass, VkPipeline pipeline, VkPipelineLayout layout,
            const PushConstants& pc, const VkDescriptorSet* sets, uint32_t setCount, int slot) {
    if (t.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
      VkAccessFlags src = 0;
      VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
      // The barrier waits for whatever the current layout implies: fragment reads after an earlier
      // pass, or transfer reads after a copy. An undefined layout has nothing to wait for and
      // keeps the empty source mask.
      if (t.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        src = VK_ACCESS_SHADER_READ_BIT;
        stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
      } else if (t.layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
        src = VK_ACCESS_TRANSFER_READ_BIT;
        stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
      }
      imageBarrier(cmd, t.image, t.layers, VkImageLayout(t.layout), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   src, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, stage,
                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
      t.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    VkClearValue clears[4];
    for (VkClearValue& c : clears) c.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = renderPass;
    begin.framebuffer = t.framebuffer;
    begin.renderArea.extent = {uint32_t(t.width), uint32_t(t.height)};
    // One clear value per attachment; a target's layers are its attachments, so the counts agree.
    begin.clearValueCount = t.layers;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0, 0, float(t.width), float(t.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {uint32_t(t.width), uint32_t(t.height)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                       &pc);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, setCount, sets, 0, nullptr);
    const VkDeviceSize offset = VkDeviceSize(slot) * kSlotBytes;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &offset);
    vkCmdDraw(cmd, 6, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
    // The render pass declares no dependency of its own, so this barrier is what makes a following
    // pass wait for the written colours before it samples them.
    imageBarrier(cmd, t.image, t.layers, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }
};

// Starts from zeros, with tune1 set to ones for the passes that do not apply the tuning. TW and TH
// give the size of the target for the matrix; the two resolutions are separate arguments because
// the passes do not all fill them in the same sense.
PushConstants pushConstants(int TW, int TH, float resX, float resY, float inX, float inY) {
  PushConstants pc{};
  projection(TW, TH, pc.mvp);
  pc.resolution[0] = resX;
  pc.resolution[1] = resY;
  pc.inputRes[0] = inX;
  pc.inputRes[1] = inY;
  for (float& v : pc.tune1) v = 1.0f;
  return pc;
}

// Returns the command buffer to the pass that the host frame expects to be open, on the
// framebuffer of the current swapchain image.
void beginSwapchainPass(VkCommandBuffer cmd) {
  ImGui_ImplVulkanH_Window& wd = g_vkCtx.windowData;
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = wd.RenderPass;
  begin.framebuffer = wd.Frames[int(wd.FrameIndex)].Framebuffer;
  begin.renderArea.extent = {uint32_t(wd.Width), uint32_t(wd.Height)};
  begin.clearValueCount = 1;
  begin.pClearValues = &wd.ClearValue;
  vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

}  // namespace

// Records the chain in the order of its inputs: dedither, reconstruct, blur, analysis, edges,
// metrics, detail. Not all of them run each time, and zozureDidaruPassesRun notes which did. For a
// normal frame it closes the swapchain pass and opens it again; for a preview drawFrame has closed
// it already and reopens it later. `out` tells drawFrame which pipeline and image to present.
void VulkanGameRenderer::renderZozureDidaruPasses(VkCommandBuffer cmd, int DW, int DH, bool preview,
                                                  ChainResult& out) {
  VkResources& r = *resources;
  VkResources::FrameRecord& rec = r.frames[g_vkCtx.windowData.FrameIndex];
  const int w = width, h = height;
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;
  const bool composite = zozureDidaruCompositeEffectOn();
  // (The composite effect runs the chain in the other modes too.)
  ensurePipelines(r, shaderMode, true);
  float comp[3];
  zozureDidaruCompositeVector(comp);
  // The edge target is slightly wider than the source: for w = 320, ceil(0.128) = 1 and EW is 321.
  // buildZozureDidaruTargets repeats the expression, and the two have to agree for the quad to
  // cover its target.
  const int EW = w + int(std::ceil(double(w) * 0.0004));
  const int BW = DW, BH = DH;
  PassRecorder rec2{cmd, rec.vertexBuffer, r};

  if (!preview) vkCmdEndRenderPass(cmd);
  // Reconstruct and detail share one slot, as both draw at DW x DH.
  writeQuad(rec.vertexMapping, kSlotDetail, 0, 0, float(DW), float(DH));
  writeQuad(rec.vertexMapping, kSlotAnalysis, 0, 0, float(w), float(h));
  writeQuad(rec.vertexMapping, kSlotBlur, 0, 0, float(BW), float(BH));
  writeQuad(rec.vertexMapping, kSlotDedither, 0, 0, float(w), float(h));
  writeQuad(rec.vertexMapping, kSlotEdges, 0, 0, float(EW), float(h));
  writeQuad(rec.vertexMapping, kSlotMetrics, 0, 0, float(w), float(h));
  if (zozure) ensurePipelines(r, shaderMode);
  // False selects the fallback path in ZozureDidaru mode: the reconstruct pass runs and the
  // fallback detail shader reads its result, while edges and metrics are left out.
  const bool useDetail = zozure && r.detailPipeline && !forceFallbackDetail;

  ZozureDidaruProfileUniforms block = zozureDidaruFrameBlock();

  bool deditherRan = false;
  // The target exists only if the dedither switch is on and its float format could be used, so
  // testing the image covers both.
  if (artworkMaskEligible && r.deditherTarget.image) {
    const PushConstants pc = pushConstants(w, h, float(w), float(h), float(w), float(h));
    rec2.timed(kStatDedither, [&] {
      rec2.pass(r.deditherTarget, r.floatRenderPass, r.deditherPipeline, r.detailPipelineLayout, pc,
                &r.gameTextureSet, 1, kSlotDedither);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Dedither);
    deditherRan = true;
  }
  // Tells the shaders whether the dedither result belongs to this frame. The late-detail set has a
  // valid image at that binding in any case, so the shaders could not find out otherwise. It has
  // to be set before the block is copied below.
  block.uZozureDidaruDeditherControls.x = deditherRan ? 1.0f : 0.0f;
  // When this holds and the composite effect is off, blur, edges and metrics are skipped and the
  // chain consists of dedither, analysis and detail. A non-zero debug mode or a
  // uAlgorithmControls.w above 0.001 brings the full chain back.
  const bool nativeShortcut =
      debugMode == 0 && deditherRan && useDetail && block.uAlgorithmControls.w <= 0.001f;
  std::memcpy(rec.uniformMapping, &block, kUniformBytes);

  // Reads eight consecutive floats starting at this member: the first four go to tune0, the next
  // four to tune1. The tuning structure has to keep them adjacent and in this order.
  const float* t = &tuning.ditherSensitivity;
  auto withTuning = [&](PushConstants pc) {
    for (int i = 0; i < 4; ++i) {
      pc.tune0[i] = t[i];
      pc.tune1[i] = t[4 + i];
    }
    return pc;
  };
  auto withComposite = [&](PushConstants pc) {
    for (int i = 0; i < 3; ++i) pc.composite[i] = comp[i];
    return pc;
  };

  bool reconstructRan = false;
  if (zozure && !useDetail) {
    const PushConstants pc = withTuning(pushConstants(DW, DH, float(DW), float(DH), float(w), float(h)));
    rec2.timed(kStatReconstruct, [&] {
      rec2.pass(r.reconstructTarget, r.colorRenderPass, r.reconstructPipeline, r.presentPipelineLayout, pc,
                &r.gameTextureSet, 1, kSlotDetail);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Reconstruct);
    reconstructRan = true;
  }

  // Blur runs for every composite frame, and in ZozureDidaru mode unless the shortcut applies. In
  // the other modes it is the chain's final image, so it cannot be skipped there.
  if ((zozure && !(nativeShortcut && !composite)) || composite) {
    const PushConstants pc = withComposite(pushConstants(BW, BH, float(w), float(h), float(BW), float(BH)));
    // The first set is the dedithered picture if that pass ran in this frame, otherwise the
    // picture with nearest sampling. The sets in between mostly repeat the picture to fill the
    // places that the shared layout defines.
    const VkDescriptorSet sets[8] = {deditherRan ? r.deditherTarget.descriptorSet : r.gameNearestSet,
                                     r.gameTextureSet,
                                     r.gameTextureSet,
                                     rec.profileSet,
                                     r.gameTextureSet,
                                     r.gameTextureSet,
                                     r.gameTextureSet,
                                     r.lateDetailSet};
    rec2.timed(kStatBlur, [&] {
      rec2.pass(r.blurTarget, r.colorRenderPass, r.blurPipeline, r.detailPipelineLayout, pc, sets, 8,
                kSlotBlur);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Blur);
  }

  if (zozure) {
    const bool guard = artworkMaskAny && useDetail && deditherRan &&
                       (debugMode == 0 || debugMode == 39 || debugMode == 42) && !composite;
    PushConstants analysis = withComposite(pushConstants(w, h, float(w), float(h), float(w), float(h)));
    // For this pass the field carries a yes or no and not the debug mode itself. The guard needs a
    // dedither result from this frame and the main detail shader, and gives way to the composite
    // effect.
    analysis.debugMode = guard ? 1 : 0;
    const VkDescriptorSet analysisSets[3] = {r.gameTextureSet, r.richMetadataSet, r.gameTextureSet};
    rec2.timed(kStatAnalysis, [&] {
      rec2.pass(r.routeMapTarget, r.colorRenderPass, r.analysisPipeline, r.detailPipelineLayout, analysis,
                analysisSets, 3, kSlotAnalysis);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::RouteMap);
    if (useDetail && !(nativeShortcut && !composite)) {
      const PushConstants edges = pushConstants(EW, h, float(w), float(h), float(w), float(h));
      rec2.timed(kStatEdgeDecisions, [&] {
        rec2.pass(r.edgeTarget, r.colorRenderPass, r.contoursPipeline, r.detailPipelineLayout, edges,
                  &r.gameNearestSet, 1, kSlotEdges);
      });
      zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Edges);
    }
    // Shared by metrics and detail. The first entry is the reconstructed picture on the fallback
    // path and the plain picture otherwise.
    const VkDescriptorSet detailSets[8] = {
        reconstructRan ? r.reconstructTarget.descriptorSet : r.gameTextureSet,
        r.gameTextureSet,
        r.richMetadataSet,
        rec.profileSet,
        r.blurTarget.descriptorSet,
        r.underlaySet,
        r.underlayMetadataSet,
        r.lateDetailSet};
    if (useDetail && !(nativeShortcut && !composite)) {
      const PushConstants metrics =
          withComposite(pushConstants(w, h, float(w), float(h), float(DW), float(DH)));
      rec2.timed(kStatMetrics, [&] {
        rec2.pass(r.metricsTarget, r.metricsRenderPass, r.metricsPipeline, r.detailPipelineLayout, metrics,
                  detailSets, 8, kSlotMetrics);
      });
      zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Metrics);
    }
    // Targets the detail pass binds without any pass having written them.
    makeReadable(cmd, r.blurTarget);
    makeReadable(cmd, r.edgeTarget);
    makeReadable(cmd, r.metricsTarget);
    makeReadable(cmd, r.deditherTarget);
    PushConstants detail =
        withComposite(withTuning(pushConstants(DW, DH, float(w), float(h), float(DW), float(DH))));
    // Unlike the analysis pass, detail gets the real debug mode.
    detail.debugMode = debugMode;
    rec2.timed(useDetail ? kStatDetail : kStatFallbackDetail, [&] {
      rec2.pass(r.detailTarget, r.colorRenderPass, useDetail ? r.detailPipeline : r.fallbackDetailPipeline,
                r.detailPipelineLayout, detail, detailSets, 8, kSlotDetail);
    });
    zozureDidaruPassesRun |= zozureDidaruTargetBit(ZozureDidaruTarget::Detail);
  }

  // The final present's query pair is reserved here, outside any render pass.
  if (r.timersActive)
    out.presentTimer =
        prepareVulkanGpuTimerRecord(cmd, r.queryPool, r.timerRecords, r.nextQuery, r.queryCapacityExhausted,
                                    &r.stats[kStatFinalPresent], out.presentRecord);
  if (!preview) beginSwapchainPass(cmd);
  if (zozure) {
    out.presentPipeline = r.zozureDidaruPresentPipeline;
    out.presentSource = r.detailTarget.descriptorSet;
  } else {
    // The other modes present the blurred picture with their own pipeline. The two sets show the
    // same image: blurPresentSet with linear sampling, the target's own set with nearest,
    // according to the user's filter.
    out.presentPipeline = r.presentPipeline;
    out.presentSource = r.linearFilter ? r.blurPresentSet : r.blurTarget.descriptorSet;
  }
}

// Places the picture in a W x H area, runs the chain if the mode or the composite effect needs it
// and draws the final quad, either in the open swapchain pass or in the preview target. In both
// cases the swapchain pass is open again on return.
void VulkanGameRenderer::drawFrame(int W, int H, ScalingMode scaling, AspectRatio aspect, bool preview) {
  // Cleared at every call, so readZozureDidaruTarget refuses targets that hold a picture from an
  // earlier drawing.
  zozureDidaruPassesRun = 0;
  if (W < 1 || H < 1) {
    clearOutputPlacement();
    return;
  }
  if (!resources) return;
  VkResources& r = *resources;
  const bool zozure = shaderMode == ShaderMode::ZozureDidaru;
  const bool composite = zozureDidaruCompositeEffectOn();
  const OutputGeometry g = placeOutput(W, H, scaling, aspect);
  if (!g.drawn) return;

  ImGui_ImplVulkanH_Window& wd = g_vkCtx.windowData;
  // The image count may have changed since these resources were made; until resize has run, there
  // may be no record for this index.
  if (wd.FrameIndex >= uint32_t(wd.Frames.Size) || r.frames.size() <= wd.FrameIndex) return;
  const VkCommandBuffer cmd = wd.Frames[int(wd.FrameIndex)].CommandBuffer;
  if (!cmd) return;
  VkResources::FrameRecord& rec = r.frames[wd.FrameIndex];
  writeQuad(rec.vertexMapping, kSlotPresent, g.x0, g.y0, g.x0 + g.width, g.y0 + g.height);
  // The defaults present the uploaded picture directly. They stay in force if the chain is not
  // needed or its targets cannot be made, so a failure there still gives a picture.
  ChainResult chain;
  chain.presentPipeline = r.presentPipeline;
  chain.presentSource = r.gameTextureSet;

  const bool chainNeeded = zozure || composite;
  if (preview) vkCmdEndRenderPass(cmd);
  if (chainNeeded) {
    // ZozureDidaru mode works at the size that placeOutput chose, the composite effect in other
    // modes at the source size.
    const int DW = zozure ? g.workWidth : width;
    const int DH = zozure ? g.workHeight : height;
    bool ready = DW >= 1 && DH >= 1 && width >= 1 && height >= 1;
    if (ready) {
      // Rebuilding waits for the device, so targets are kept while size and parts fit. A missing
      // dedither target counts only if dedithering is wanted, which makes switching it on cause
      // one rebuild.
      const bool reuse =
          r.detailWidth == DW && r.detailHeight == DH && r.blurWidth == DW && r.blurHeight == DH &&
          r.reconstructTarget.framebuffer && r.routeMapTarget.framebuffer && r.edgeTarget.framebuffer &&
          r.metricsTarget.framebuffer && r.blurTarget.framebuffer && r.detailTarget.framebuffer &&
          (r.deditherTarget.framebuffer || !deditherEnabled) && r.lateDetailSet;
      if (!reuse) ready = buildZozureDidaruTargets(DW, DH);
    }
    if (ready) renderZozureDidaruPasses(cmd, DW, DH, preview, chain);
  }

  if (preview) {
    Target& p = r.previewTarget;
    const bool wasRead = p.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // The whole preview is cleared and redrawn, so on first use its undefined contents do not
    // matter. Later the barrier waits for the interface's earlier sampling of the image.
    imageBarrier(cmd, p.image, 1,
                 wasRead ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, wasRead ? VK_ACCESS_SHADER_READ_BIT : 0,
                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 wasRead ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    p.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkClearValue clear;
    clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = r.previewRenderPass;
    begin.framebuffer = p.framebuffer;
    begin.renderArea.extent = {uint32_t(W), uint32_t(H)};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  }

  // Final present.
  PushConstants pc = pushConstants(W, H, float(W), float(H), float(width), float(height));
  // The hybrid shader is given the size of the placed quad, not of the whole area. With a 960 x
  // 672 picture inside a 1280 x 720 window it gets 960 x 672.
  if (chain.presentPipeline == r.hybridPipeline) {
    pc.resolution[0] = g.width;
    pc.resolution[1] = g.height;
  }
  const VkViewport viewport{0, 0, float(W), float(H), 0.0f, 1.0f};
  const VkRect2D full{{0, 0}, {uint32_t(W), uint32_t(H)}};
  const VkDeviceSize presentOffset = VkDeviceSize(kSlotPresent) * kSlotBytes;
  auto present = [&] {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, chain.presentPipeline);
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &full);
    vkCmdPushConstants(cmd, r.presentPipelineLayout,
                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.presentPipelineLayout, 0, 1,
                            &chain.presentSource, 0, nullptr);
    vkCmdBindVertexBuffers(cmd, 0, 1, &rec.vertexBuffer, &presentOffset);
    vkCmdDraw(cmd, 6, 1, 0, 0);
  };
  if (r.profiling || chain.presentTimer) {
    const auto start = std::chrono::steady_clock::now();
    // The timer exists only if the chain ran: its queries must be reset outside a render pass, and
    // that happened there. Otherwise this step has CPU time alone.
    if (chain.presentTimer)
      vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, r.queryPool,
                          chain.presentRecord.startQuery);
    present();
    if (chain.presentTimer)
      vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, r.queryPool,
                          chain.presentRecord.endQuery);
    if (r.profiling) {
      r.stats[kStatFinalPresent].cpuNanoseconds += uint64_t(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
              .count());
      ++r.stats[kStatFinalPresent].count;
    }
  } else {
    present();
  }

  // "Compare with Raw": the unprocessed frame over the left columns.
  if (std::isfinite(rawComparisonSplit) && rawComparisonSplit > 0.0f && r.rawComparisonActive) {
    const int cut = rawComparisonCut(W, rawComparisonSplit);
    if (cut >= 1) {
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.passthroughPipeline);
      // The raw picture uses the same quad as the final one and only the scissor limits it to the
      // first `cut` columns, so both halves line up pixel for pixel. The push constants stay
      // valid, as the pipeline layout is the same.
      const VkRect2D left{{0, 0}, {uint32_t(cut), uint32_t(H)}};
      vkCmdSetScissor(cmd, 0, 1, &left);
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.presentPipelineLayout, 0, 1,
                              &r.rawComparisonTarget.descriptorSet, 0, nullptr);
      vkCmdBindVertexBuffers(cmd, 0, 1, &rec.vertexBuffer, &presentOffset);
      vkCmdDraw(cmd, 6, 1, 0, 0);
      vkCmdSetViewport(cmd, 0, 1, &viewport);
      // Gives later drawing in this pass the full area again; otherwise it would be cut off at the
      // split.
      vkCmdSetScissor(cmd, 0, 1, &full);
    }
  }

  if (preview) {
    Target& p = r.previewTarget;
    vkCmdEndRenderPass(cmd);
    // The interface samples the preview later in this command buffer, so the image needs the
    // sampling layout and a wait for its colours.
    imageBarrier(cmd, p.image, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    p.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    beginSwapchainPass(cmd);
    // Viewport and scissor are still those of the preview and would carry over, so they are set to
    // the window's size for whatever is drawn next.
    const VkViewport swapViewport{0, 0, float(wd.Width), float(wd.Height), 0.0f, 1.0f};
    const VkRect2D swapScissor{{0, 0}, {uint32_t(wd.Width), uint32_t(wd.Height)}};
    vkCmdSetViewport(cmd, 0, 1, &swapViewport);
    vkCmdSetScissor(cmd, 0, 1, &swapScissor);
  }
  if (r.profiling) ++r.profileFrames;
}

// Replaces all targets of the chain for an output of DW x DH. Either everything exists on return
// or everything is destroyed again and the result is false. The device is idled first, since
// frames in flight may still read the old targets.
bool VulkanGameRenderer::buildZozureDidaruTargets(int DW, int DH) {
  VkResources& r = *resources;
  const VkDevice device = g_vkCtx.device;
  const int w = width, h = height;
  vkDeviceWaitIdle(device);
  destroyZozureDidaruTargets();
  // The float target is optional. If it cannot be made, dedithering is switched off, the partial
  // target is removed and the others are still built. Clearing deditherAvailable also stops resize
  // from switching it on again.
  if (deditherEnabled && !r.createTarget(r.deditherTarget, w, h, VK_FORMAT_R32G32B32A32_SFLOAT,
                                         r.floatRenderPass, 1, true, false)) {
    std::fprintf(stderr, "ZozureDidaru dedither disabled: no float render target\n");
    deditherAvailable = false;
    deditherEnabled = false;
    destroyZozureDidaruTargets();
  }
  const int EW = w + int(std::ceil(double(w) * 0.0004));
  // The chain of && stops at the first failure, and destroyTarget copes with the targets not
  // reached. Reconstruct, blur and detail have the output size, the analysis and metrics maps the
  // source size. Metrics is the one with four layers.
  const bool made =
      r.createTarget(r.reconstructTarget, DW, DH, VK_FORMAT_R8G8B8A8_UNORM, r.colorRenderPass, 1, true,
                     false) &&
      r.createTarget(r.routeMapTarget, w, h, VK_FORMAT_R8G8B8A8_UNORM, r.colorRenderPass, 1, true, false) &&
      r.createTarget(r.edgeTarget, EW, h, VK_FORMAT_R8G8B8A8_UNORM, r.colorRenderPass, 1, true, false) &&
      r.createTarget(r.metricsTarget, w, h, VK_FORMAT_R32G32B32A32_SFLOAT, r.metricsRenderPass, 4, true,
                     false) &&
      r.createTarget(r.blurTarget, DW, DH, VK_FORMAT_R8G8B8A8_UNORM, r.colorRenderPass, 1, true, false) &&
      r.createTarget(r.detailTarget, DW, DH, VK_FORMAT_R8G8B8A8_UNORM, r.colorRenderPass, 1, true, false);
  if (!made) {
    std::fprintf(stderr, "Failed to create Vulkan ZozureDidaru targets\n");
    destroyZozureDidaruTargets();
    return false;
  }
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = g_vkCtx.descriptorPool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &r.lateDetailSetLayout;
  if (vkAllocateDescriptorSets(device, &alloc, &r.lateDetailSet) != VK_SUCCESS) {
    r.lateDetailSet = VK_NULL_HANDLE;
    std::fprintf(stderr, "Failed to allocate Vulkan ZozureDidaru late-detail descriptor\n");
    destroyZozureDidaruTargets();
    return false;
  }
  writeImageDescriptor(device, r.lateDetailSet, 0, r.sources[kCandidateImage].view, r.nearestSampler);
  writeImageDescriptor(device, r.lateDetailSet, 1, r.routeMapTarget.view, r.nearestSampler);
  writeImageDescriptor(device, r.lateDetailSet, 2, r.edgeTarget.view, r.nearestSampler);
  // Every binding that the shader uses needs a valid view. Without a dedither target the route map
  // takes its place, and the dedither control in the uniform block is 0 then.
  writeImageDescriptor(device, r.lateDetailSet, 3,
                       r.deditherTarget.view ? r.deditherTarget.view : r.routeMapTarget.view,
                       r.nearestSampler);
  writeImageDescriptor(device, r.lateDetailSet, 4, r.metricsTarget.view, r.nearestSampler);
  writeImageDescriptor(device, r.lateDetailSet, 5, r.sources[kMeshOverlayImage].view, r.linearSampler);
  // A second set for the blur image with linear sampling, used when the composite result is
  // presented with the linear filter.
  r.blurPresentSet = ImGui_ImplVulkan_AddTexture(r.linearSampler, r.blurTarget.view,
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (!r.blurPresentSet) {
    std::fprintf(stderr, "Failed to create Vulkan composite presentation descriptor\n");
    destroyZozureDidaruTargets();
    return false;
  }
  // Stored last, so a build that failed part of the way is not taken for a reusable one.
  r.detailWidth = DW;
  r.detailHeight = DH;
  r.blurWidth = DW;
  r.blurHeight = DH;
  return true;
}

// Draws the current picture into an image that ImGui can show, and returns its set as a texture
// id, or an empty result if nothing was uploaded or something failed. It needs an open host frame
// with its swapchain pass begun, as drawFrame ends and reopens that pass.
RenderPreviewTexture VulkanGameRenderer::renderPreview(int W, int H, ScalingMode scaling,
                                                       AspectRatio aspect) {
  if (!resources || W < 1 || H < 1 || !resources->written[kGameImage] || width < 1 || height < 1) return {};
  VkResources& r = *resources;
  ImGui_ImplVulkanH_Window& wd = g_vkCtx.windowData;
  // Nothing changed since the last drawing, so the same texture is handed out and no commands are
  // recorded. Uploads and changes of mode or filter set previewDirty and lead past this point.
  if (!previewDirty && W == previewWidth && H == previewHeight && scaling == previewScaling &&
      aspect == previewAspect && r.previewTexture && r.previewTargetFormat == wd.SurfaceFormat.format)
    return {uint64_t(reinterpret_cast<uintptr_t>(r.previewTexture)), W, H};
  if (wd.FrameIndex >= uint32_t(wd.Frames.Size) || !wd.Frames[int(wd.FrameIndex)].CommandBuffer) return {};
  const VkDevice device = g_vkCtx.device;
  // The image, and the objects that may be replaced below, can still be in use by submitted
  // frames.
  if (vkDeviceWaitIdle(device) != VK_SUCCESS) return {};

  if (!r.previewTexture || r.previewTargetWidth != W || r.previewTargetHeight != H ||
      r.previewTargetFormat != wd.SurfaceFormat.format) {
    destroyPreview();
    const VkFormat format = wd.SurfaceFormat.format;
    // The preview has the swapchain's format because it is drawn with the present pipelines, and
    // those may be used only in render passes compatible with the one they were built for. A new
    // surface format therefore forces a new preview too.
    r.previewRenderPass = makeRenderPass(device, format, 1, true);
    bool ok = r.previewRenderPass != VK_NULL_HANDLE;
    ok = ok && r.createTarget(r.previewTarget, W, H, format, r.previewRenderPass, 1, false, false);
    if (ok) {
      VkImageViewCreateInfo view{};
      view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      view.image = r.previewTarget.image;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = format;
      // ImGui blends textures by alpha, and the picture's alpha is no measure of opacity, so this
      // view reads it as 1. It is separate from the target's own view because a framebuffer
      // attachment must not be swizzled.
      view.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_ONE};
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      ok = vkCreateImageView(device, &view, nullptr, &r.previewOpaqueView) == VK_SUCCESS;
      if (!ok) r.previewOpaqueView = VK_NULL_HANDLE;
    }
    if (ok) {
      r.previewTexture = ImGui_ImplVulkan_AddTexture(r.linearSampler, r.previewOpaqueView,
                                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      ok = r.previewTexture != VK_NULL_HANDLE;
    }
    if (!ok) {
      destroyPreview();
      return {};
    }
    r.previewTargetFormat = format;
    r.previewTargetWidth = W;
    r.previewTargetHeight = H;
  }

  // Drawing the preview would otherwise add to the pass counts and use up queries. Both switches
  // are put back right after the call.
  const bool keptProfiling = r.profiling, keptTimers = r.timersActive;
  r.profiling = false;
  r.timersActive = false;
  keepingOutputPlacement([&] {
    drawFrame(W, H, wholePictureScaling({W, H, width, height, rowsPerLine, scaling, aspect}), aspect, true);
  });
  r.profiling = keptProfiling;
  r.timersActive = keptTimers;
  previewWidth = W;
  previewHeight = H;
  // The scaling as requested, not the one wholePictureScaling made of it, because the test at the
  // top compares with the request.
  previewScaling = scaling;
  previewAspect = aspect;
  previewDirty = false;
  // Grows only when the picture was really drawn anew, so a change tells that the texture has new
  // contents.
  ++previewGeneration;
  return {uint64_t(reinterpret_cast<uintptr_t>(r.previewTexture)), W, H};
}

// ---- Profile

void VulkanGameRenderer::resolveShaderProfileGpuTimers() {
  // Reads all recorded timestamps once per set of resources and adds them to the stats and to the
  // renderer's own totals. The read waits for each pair, so the command buffers that contain the
  // queries must have been submitted.
  if (!resources) return;
  VkResources& r = *resources;
  if (!r.profiling || !r.timersActive || r.timersResolved) return;
  for (VulkanGpuTimerRecord& rec : r.timerRecords) {
    uint64_t values[2] = {};
    if (vkGetQueryPoolResults(g_vkCtx.device, r.queryPool, rec.startQuery, 2, sizeof values, values,
                              sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS)
      continue;
    if (!rec.stats) continue;
    rec.delta = vulkanTimestampDelta(values[0], values[1], r.timestampValidBits);
    rec.valid = true;
    // Ticks times the period give nanoseconds: 1,000 ticks of 40 ns are 40,000 ns. Values too
    // large for 64 bits are capped first, because converting them would be undefined.
    const double ns = std::round(double(rec.delta) * double(r.timestampPeriodNs));
    const uint64_t add = ns >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(ns);
    rec.stats->gpuNanoseconds += add;
  }
  r.timersResolved = true;
  for (int s = 0; s < kStatCount; ++s) {
    // These totals belong to the renderer and survive a resize, unlike the records. Each record is
    // matched to its pass by the address of its stats entry. Zero deltas are counted separately,
    // since they lower the average.
    for (const VulkanGpuTimerRecord& rec : r.timerRecords) {
      if (!rec.valid || rec.stats != &r.stats[size_t(s)]) continue;
      ++gpuSampleTotals[size_t(s)];
      gpuNanosecondTotals[size_t(s)] += double(rec.delta) * double(r.timestampPeriodNs);
      if (rec.delta == 0) ++gpuZeroDeltaTotals[size_t(s)];
    }
  }
  queryCapacityEverExhausted = queryCapacityEverExhausted || r.queryCapacityExhausted;
}

// Prints one line per pass if profiling is on. Resolving comes first, so the GPU totals include
// the current resources; counts and CPU times come from the stats, which resize carries over.
void VulkanGameRenderer::printShaderProfileSummary() {
  if (!resources || !resources->profiling) return;
  resolveShaderProfileGpuTimers();
  VkResources& r = *resources;
  // A pool that ran out on frames never resolved still counts.
  queryCapacityEverExhausted = queryCapacityEverExhausted || r.queryCapacityExhausted;
  std::printf(r.timersActive ? "Shader profile (Vulkan command recording + GPU timestamps): frames=%llu\n"
                             : "Shader profile (Vulkan command recording): frames=%llu\n",
              static_cast<unsigned long long>(r.profileFrames));
  if (r.timersRequested) {
    std::printf(
        "  Vulkan GPU timestamp support queue_family=%u timestampValidBits=%u timestampPeriodNs=%.9f "
        "status=%s\n",
        r.timerQueueFamily, r.timestampValidBits, double(r.timestampPeriodNs), r.timerStatus);
    if (!r.timersActive)
      std::printf("  Vulkan GPU timestamps unsupported; showing command-record timing only\n");
  }
  if ((!r.timersRequested || r.timersActive) && queryCapacityEverExhausted)
    std::printf("  Vulkan GPU timestamp query capacity exhausted; gpu_count covers recorded samples only\n");
  for (int s = 0; s < kStatCount; ++s) {
    const ShaderPassProfileStats& st = r.stats[size_t(s)];
    printVulkanProfileLine(kStatLabels[s], st.cpuNanoseconds, st.count, r.timersActive,
                           gpuSampleTotals[size_t(s)], gpuNanosecondTotals[size_t(s)],
                           gpuZeroDeltaTotals[size_t(s)]);
  }
  std::fflush(stdout);
}

// Copies one target of the latest drawing to CPU memory, or returns false if its pass did not run.
// The frame has to be submitted before the call. It blocks until the GPU is idle, so it suits
// tests and tools and not every frame.
bool VulkanGameRenderer::readZozureDidaruTarget(ZozureDidaruTarget target, ZozureDidaruTargetImage& out) {
  if (!resources || !(zozureDidaruPassesRun & zozureDidaruTargetBit(target))) return false;
  VkResources& r = *resources;
  Target* t = nullptr;
  switch (target) {
    case ZozureDidaruTarget::Dedither: t = &r.deditherTarget; break;
    case ZozureDidaruTarget::Reconstruct: t = &r.reconstructTarget; break;
    case ZozureDidaruTarget::Blur: t = &r.blurTarget; break;
    case ZozureDidaruTarget::RouteMap: t = &r.routeMapTarget; break;
    case ZozureDidaruTarget::Edges: t = &r.edgeTarget; break;
    case ZozureDidaruTarget::Metrics: t = &r.metricsTarget; break;
    case ZozureDidaruTarget::Detail: t = &r.detailTarget; break;
    case ZozureDidaruTarget::Count: return false;
  }
  // The layout has to be the one the first barrier below names as its old layout.
  if (!t->image || t->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) return false;
  const ZozureDidaruTargetFormat& format = zozureDidaruTargetFormat(target);
  const VkDevice device = g_vkCtx.device;
  // The frame has completed: one command buffer of its own copies the whole
  // image (all layers, top line first as Vulkan stores it) into a mapped
  // buffer and puts the image back in the layout the chain left it in.
  if (vkDeviceWaitIdle(device) != VK_SUCCESS) return false;
  // Four channels of 4 bytes or of 1 byte. A metrics target of 320 x 224 with four layers takes
  // 320 x 224 x 4 x 16 = 4,587,520 bytes.
  const size_t texelBytes = format.isFloat ? 16 : 4;
  const VkDeviceSize bytes = VkDeviceSize(t->width) * VkDeviceSize(t->height) * t->layers * texelBytes;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapping = nullptr;
  createMappedBuffer(device, g_vkCtx.physicalDevice, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory,
                     mapping);
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = g_vkCtx.queueFamily;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  // From here on a failure only clears `ok`, and each later step is skipped, so the cleanup at the
  // end is reached on every path.
  bool ok = vkCreateCommandPool(device, &poolInfo, nullptr, &pool) == VK_SUCCESS;
  if (ok) {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    ok = vkAllocateCommandBuffers(device, &alloc, &cmd) == VK_SUCCESS;
  }
  if (ok) {
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    imageBarrier(cmd, t->image, t->layers, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_ACCESS_TRANSFER_READ_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, t->layers};
    copy.imageExtent = {uint32_t(t->width), uint32_t(t->height), 1};
    vkCmdCopyImageToBuffer(cmd, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    // Undoes the first transition, so t->layout is still right and needs no update.
    imageBarrier(cmd, t->image, t->layers, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                 VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // Makes the copied bytes visible to the CPU; waiting for the queue alone does not guarantee
    // that.
    VkBufferMemoryBarrier host{};
    host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = buffer;
    host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &host, 0, nullptr);
    ok = vkEndCommandBuffer(cmd) == VK_SUCCESS;
  }
  if (ok) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ok = vkQueueSubmit(g_vkCtx.queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
         vkQueueWaitIdle(g_vkCtx.queue) == VK_SUCCESS;
  }
  if (ok) {
    // `out` is replaced only after the copy has succeeded, so on false it keeps its former
    // contents.
    out = ZozureDidaruTargetImage{};
    out.width = t->width;
    out.height = t->height;
    out.layers = int(t->layers);
    out.isFloat = format.isFloat;
    if (format.isFloat) {
      out.floats.resize(size_t(bytes) / 4);
      std::memcpy(out.floats.data(), mapping, size_t(bytes));
    } else {
      out.bytes.resize(size_t(bytes));
      std::memcpy(out.bytes.data(), mapping, size_t(bytes));
    }
  }
  // Destroying the pool frees its command buffer too, which is allowed because the queue has
  // finished with it.
  if (pool) vkDestroyCommandPool(device, pool, nullptr);
  destroyMappedBuffer(device, buffer, memory, mapping);
  return ok;
}
