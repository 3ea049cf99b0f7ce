#pragma once
// The renderer for the Vulkan device of g_vkCtx: the frame's planes in
// images, the ZozureDidaru pass chain into offscreen targets with explicit
// barriers, the final present inside the swapchain render pass, the pause
// preview and an optional command-recording and GPU-timestamp profile.
// Everything records into the current swapchain image's command buffer.
#include <array>
#include <memory>
#include <vector>

#include "render/game_renderer.h"
#include "render/vulkan_context.h"

// One timed operation waiting for its timestamps.
struct VulkanGpuTimerRecord {
  ShaderPassProfileStats* stats = nullptr;
  uint32_t startQuery = 0;
  uint32_t endQuery = 0;
  uint64_t delta = 0;
  bool valid = false;
};

class VulkanGameRenderer : public GameRenderer {
 public:
  // Timed operations in summary order.
  enum Stat {
    kStatUpload,
    kStatReconstruct,
    kStatAnalysis,
    kStatEdgeDecisions,
    kStatMetrics,
    kStatDedither,
    kStatBlur,
    kStatDetail,
    kStatFallbackDetail,
    kStatFinalPresent,
    kStatCount
  };
  enum SourceImage {
    kGameImage,
    kRichImage,
    kUnderlayImage,
    kUnderlayMetadataImage,
    kCandidateImage,
    kMeshOverlayImage,
    kSourceImageCount
  };
  static constexpr uint32_t kTimestampQueries = 131072;

  struct VkResources {
    struct OffscreenTarget {
      VkImage image = VK_NULL_HANDLE;
      VkDeviceMemory memory = VK_NULL_HANDLE;
      VkImageView view = VK_NULL_HANDLE;
      VkFramebuffer framebuffer = VK_NULL_HANDLE;
      VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
      int layout = 0;
      uint32_t layers = 1;
      VkImageView layerViews[4] = {};
      int width = 0, height = 0;
    };
    struct Source {
      VkImage image = VK_NULL_HANDLE;
      VkDeviceMemory memory = VK_NULL_HANDLE;
      VkImageView view = VK_NULL_HANDLE;
    };
    struct FrameRecord {
      VkBuffer uploadBuffer = VK_NULL_HANDLE;
      VkDeviceMemory uploadMemory = VK_NULL_HANDLE;
      void* uploadMapping = nullptr;
      VkBuffer rawBuffer = VK_NULL_HANDLE;
      VkDeviceMemory rawMemory = VK_NULL_HANDLE;
      void* rawMapping = nullptr;
      VkBuffer vertexBuffer = VK_NULL_HANDLE;
      VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
      void* vertexMapping = nullptr;
      VkDescriptorSet profileSet = VK_NULL_HANDLE;
      VkBuffer uniformBuffer = VK_NULL_HANDLE;
      VkDeviceMemory uniformMemory = VK_NULL_HANDLE;
      void* uniformMapping = nullptr;
    };

    // Pause preview.
    OffscreenTarget previewTarget;
    VkRenderPass previewRenderPass = VK_NULL_HANDLE;
    VkImageView previewOpaqueView = VK_NULL_HANDLE;
    VkDescriptorSet previewTexture = VK_NULL_HANDLE;
    VkFormat previewTargetFormat = VK_FORMAT_UNDEFINED;
    int previewTargetWidth = 0;
    int previewTargetHeight = 0;
    // "Compare with Raw".
    OffscreenTarget rawComparisonTarget;
    bool rawComparisonActive = false;
    bool rawComparisonUnavailable = false;
    // Source images, samplers and the sets the interface can show too.
    std::array<Source, kSourceImageCount> sources{};
    std::array<bool, kSourceImageCount> written{};
    VkSampler gameSampler = VK_NULL_HANDLE;
    VkSampler nearestSampler = VK_NULL_HANDLE;
    VkSampler linearSampler = VK_NULL_HANDLE;
    VkDescriptorSet gameTextureSet = VK_NULL_HANDLE;
    VkDescriptorSet gameNearestSet = VK_NULL_HANDLE;
    VkDescriptorSet blurPresentSet = VK_NULL_HANDLE;
    VkDescriptorSet richMetadataSet = VK_NULL_HANDLE;
    VkDescriptorSet underlaySet = VK_NULL_HANDLE;
    VkDescriptorSet underlayMetadataSet = VK_NULL_HANDLE;
    VkDescriptorSet lateDetailSet = VK_NULL_HANDLE;
    std::vector<FrameRecord> frames;
    VkDescriptorSetLayout samplerSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout profileSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout lateDetailSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool profileDescriptorPool = VK_NULL_HANDLE;
    VkPipelineLayout presentPipelineLayout = VK_NULL_HANDLE;
    VkPipelineLayout detailPipelineLayout = VK_NULL_HANDLE;
    VkRenderPass colorRenderPass = VK_NULL_HANDLE;
    VkRenderPass floatRenderPass = VK_NULL_HANDLE;
    VkRenderPass metricsRenderPass = VK_NULL_HANDLE;
    VkPipeline passthroughPipeline = VK_NULL_HANDLE;
    VkPipeline hybridPipeline = VK_NULL_HANDLE;
    VkPipeline zozureDidaruPresentPipeline = VK_NULL_HANDLE;
    VkPipeline analysisPipeline = VK_NULL_HANDLE;
    VkPipeline contoursPipeline = VK_NULL_HANDLE;
    VkPipeline metricsPipeline = VK_NULL_HANDLE;
    VkPipeline deditherPipeline = VK_NULL_HANDLE;
    VkPipeline blurPipeline = VK_NULL_HANDLE;
    VkPipeline reconstructPipeline = VK_NULL_HANDLE;
    VkPipeline detailPipeline = VK_NULL_HANDLE;
    VkPipeline fallbackDetailPipeline = VK_NULL_HANDLE;
    VkPipeline presentPipeline = VK_NULL_HANDLE;
    // The hybrid pipeline and the ZozureDidaru chain's are made at their
    // mode's first use.
    bool hybridPipelineMade = false, chainPipelinesMade = false;
    bool linearFilter = false;
    bool profiling = false;
    // Pass targets and the sizes they were built for.
    OffscreenTarget reconstructTarget, routeMapTarget, edgeTarget, metricsTarget, deditherTarget, blurTarget,
        detailTarget;
    int detailWidth = 0, detailHeight = 0, blurWidth = 0, blurHeight = 0;
    // Profile.
    uint64_t profileFrames = 0;
    std::array<ShaderPassProfileStats, kStatCount> stats{};
    bool timersRequested = false;
    bool timersActive = false;
    bool timersResolved = false;
    bool queryCapacityExhausted = false;
    const char* timerStatus = "not_requested";
    uint32_t timerQueueFamily = 0;
    uint32_t timestampValidBits = 0;
    float timestampPeriodNs = 0.0f;
    VkQueryPool queryPool = VK_NULL_HANDLE;
    uint32_t nextQuery = 0;
    std::vector<VulkanGpuTimerRecord> timerRecords;

    bool createTarget(OffscreenTarget& target, int width, int height, VkFormat format,
                      VkRenderPass renderPass, uint32_t layers, bool withDescriptor, bool sampledOnly);
    void destroyTarget(OffscreenTarget& target);
  };

  ~VulkanGameRenderer() override;

  void init(int width, int height) override;
  void upload(const RenderFrameStreams& frame, bool previewRefresh) override;
  void resize(int width, int height) override;
  void draw(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect) override;
  RenderPreviewTexture renderPreview(int outWidth, int outHeight, ScalingMode scaling,
                                     AspectRatio aspect) override;
  void setFilterMode(bool linear) override;
  void setShaderMode(ShaderMode mode) override;
  // Makes the pipelines `mode` needs that are not made yet, and the
  // ZozureDidaru chain's where `chainRuns` (as for the composite effect).
  void ensurePipelines(VkResources& r, ShaderMode mode, bool chainRuns = false);
  void shutdown() override;

  void teardown(bool printSummary);
  void destroyZozureDidaruTargets();
  void drawFrame(int outWidth, int outHeight, ScalingMode scaling, AspectRatio aspect, bool preview);
  void resolveShaderProfileGpuTimers();
  void printShaderProfileSummary();

  // ---- Seams for tests and tools.
  // Prepared planes straight into the source images (recorded into the
  // current frame like upload), skipping the per-upload preparation; a
  // missing optional plane gets what upload gives a frame without it.
  void uploadPrepared(const ZozureDidaruPrototypeFixtureFrame& frame);
  // A target the last draw's chain wrote, top line first, once the frame has
  // completed (after VulkanContext::endFrame); false when it did not write it.
  bool readZozureDidaruTarget(ZozureDidaruTarget target, ZozureDidaruTargetImage& out);

  std::unique_ptr<VkResources> resources;
  // Per-label GPU totals, kept across a rebuild of the resources.
  std::array<uint64_t, kStatCount> gpuSampleTotals{};
  std::array<double, kStatCount> gpuNanosecondTotals{};
  std::array<uint64_t, kStatCount> gpuZeroDeltaTotals{};
  bool queryCapacityEverExhausted = false;

 private:
  struct ChainResult {
    VkPipeline presentPipeline = VK_NULL_HANDLE;
    VkDescriptorSet presentSource = VK_NULL_HANDLE;
    bool presentTimer = false;  // a query pair was reserved for the final present
    VulkanGpuTimerRecord presentRecord;
  };
  void renderZozureDidaruPasses(VkCommandBuffer cmd, int DW, int DH, bool preview, ChainResult& out);
  void destroyPreview();
  bool buildZozureDidaruTargets(int DW, int DH);
  // The upload's recorded copies of the staged planes (outside the swapchain
  // render pass, begun again afterwards).
  void recordUploadCopies(bool zozure, bool timed);
};

// Masked timestamp difference in ticks (all 64 bits when validBits is 64).
uint64_t vulkanTimestampDelta(uint64_t start, uint64_t end, uint32_t validBits);
