// The picture's hand-over to the renderer: sizes and offsets per video mode,
// the comparison split, the zero-size frame, and the render diagnostics.
#include "app/frame_handover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "render/game_renderer.h"
#include "tests/support/temp_dir.h"
#include "ui/app_ui.h"
#include "ui/zozure_didaru_panel.h"
#include "video/vdp.h"

namespace {

using zudarodi::test::TempDir;

// What the shell asked of the renderer.
class RecordingRenderer : public GameRenderer {
 public:
  // Counters start at zero and the tests compare them with exact numbers, so a method that called
  // another one here would upset the expected counts.
  int resizes = 0, uploads = 0, draws = 0;
  // -1 is no real size, so a test can tell that no resize has come yet.
  int lastWidth = -1, lastHeight = -1;
  RenderFrameStreams lastFrame{};
  void init(int, int) override {}
  void upload(const RenderFrameStreams& f, bool) override {
    ++uploads;
    // The struct is copied, but its colour members are pointers: the pixels stay in the VDP's
    // planes, and lastFrame is good only as long as those planes are.
    lastFrame = f;
  }
  void resize(int w, int h) override {
    ++resizes;
    lastWidth = w;
    lastHeight = h;
  }
  // Leaves outputX and its companion fields alone, so a test that draws must fill the displayed
  // rectangle itself.
  void draw(int, int, ScalingMode, AspectRatio) override { ++draws; }
  int previews = 0;
  RenderPreviewTexture renderPreview(int w, int h, ScalingMode scaling, AspectRatio aspect) override {
    // The running count doubles as the texture's id: the first preview is 1, the second 2, so no
    // live texture equals an empty RenderPreviewTexture. The other preview fields written here are
    // inherited from GameRenderer.
    ++previews;
    previewWidth = w;
    previewHeight = h;
    previewScaling = scaling;
    previewAspect = aspect;
    // The request flag is spent by rendering. Left set, it would ask for another upload at the
    // next refresh, and the upload counts in the pause-preview test would no longer show which
    // change caused them.
    previewDirty = false;
    return {uint64_t(previews), w, h};
  }
  void setFilterMode(bool) override {}
  void setShaderMode(ShaderMode mode) override { shaderMode = mode; }
  void shutdown() override {}
};

// The second and third lines are what goes into the VDP registers; the last line is what
// describeFrameSource must answer.
struct VideoMode {
  const char* name;
  bool pal;
  int activeWidth, activeLines, interlace;
  int width, stride, rows, rowsPerLine, left, activeWidthOut;
};

// Worked rows: H32 centres 256 columns in 320, so left is (320 - 256) / 2 = 32. Both interlace
// modes give two rows per line, so 224 lines become 448 rows. A PAL picture is 240 rows even when
// only 224 lines are active.
TEST(FrameSource, NormalOutputPerVideoMode) {
  // 320 columns always: an H32 picture sits at column 32 with its side bars.
  const VideoMode modes[] = {
      {"H40 NTSC", false, 320, 224, 0, 320, 320, 224, 1, 0, 320},
      {"H32 NTSC", false, 256, 224, 0, 320, 320, 224, 1, 32, 256},
      {"PAL 224 lines", true, 320, 224, 0, 320, 320, 240, 1, 0, 320},
      {"PAL 240 lines", true, 320, 240, 0, 320, 320, 240, 1, 0, 320},
      {"NTSC interlace 3", false, 320, 224, 3, 320, 320, 448, 2, 0, 320},
      {"NTSC interlace 1", false, 320, 224, 1, 320, 320, 448, 2, 0, 320},
  };
  for (const VideoMode& m : modes) {
    // Adds the mode's name to any failure in this pass of the loop; the expectations themselves
    // don't say which row they belong to.
    SCOPED_TRACE(m.name);
    auto vdp = std::make_unique<VDP>();
    vdp->registers.videoStandard = m.pal ? VideoStandard::PAL : VideoStandard::NTSC;
    vdp->registers.activeWidth = m.activeWidth;
    vdp->registers.activeLines = m.activeLines;
    vdp->registers.interlaceMode = m.interlace;
    const FrameSource s = describeFrameSource(vdp->framePlanes());
    EXPECT_EQ(s.color, vdp->colorPlane.data());
    EXPECT_EQ(s.width, m.width);
    EXPECT_EQ(s.rowStride, m.stride);
    EXPECT_EQ(s.height, m.rows);
    EXPECT_EQ(s.rowsPerLine, m.rowsPerLine);
    EXPECT_EQ(s.leftOffset, m.left);
    EXPECT_EQ(s.activeWidth, m.activeWidthOut);
    EXPECT_EQ(s.topOffset, 0);
    // Without the full output there are no border rows to set apart: the active height is the
    // whole height, so the PAL 224-line mode reports 240 here and not 224.
    EXPECT_EQ(s.activeHeight, m.rows);
  }
}

// The row stride stays at 347 in both widths. In 32-cell mode the visible 283 columns begin 32
// into each row and end at column 315, so 32 columns on the right are skipped as well. A reader
// must step by rowStride, not by width.
TEST(FrameSource, FullOutputIn32CellModeStartsThirtyTwoPixelsIn) {
  auto vdp = std::make_unique<VDP>();
  vdp->registers.activeWidth = 256;
  vdp->capture.fullOutputEnabled = 1;
  vdp->capture.fullOutput = std::make_unique<VDPFullOutput>(false, 0, 224, false);
  const VDPFullOutput& full = *vdp->capture.fullOutput;
  const FrameSource s = describeFrameSource(vdp->framePlanes());
  // 283 is 13 columns of left border, 256 of picture and 14 of right border; with 320 columns of
  // picture the same borders make 347.
  EXPECT_EQ(s.width, 283);
  EXPECT_EQ(s.rowStride, 347);
  EXPECT_EQ(s.color, full.color.data() + 32);
  // Colour and layer planes must be shifted alike, or a pixel would be paired with the layer of
  // one 32 columns away.
  EXPECT_EQ(s.layer, full.layer.data() + 32);
  EXPECT_EQ(s.leftOffset, 13);
  EXPECT_EQ(s.activeWidth, 256);
  EXPECT_EQ(s.height, full.rowCount);
  // NTSC 224 lines: 11 border rows above the picture.
  EXPECT_EQ(s.topOffset, 11);
  EXPECT_EQ(s.activeHeight, 224);

  // Interlaced, every line is two rows.
  vdp->registers.interlaceMode = 3;
  // The assignment destroys the first output, so `full` and the pointers in `s` must not be used
  // from here on. The activeWidth register still says 256, yet the width below is 347: it follows
  // the captured output and not the register.
  vdp->capture.fullOutput = std::make_unique<VDPFullOutput>(false, 3, 224, true);
  const FrameSource i = describeFrameSource(vdp->framePlanes());
  EXPECT_EQ(i.width, 347);
  EXPECT_EQ(i.rowsPerLine, 2);
  // The 11 border rows count twice as well: 11 * 2 = 22, and 224 * 2 = 448.
  EXPECT_EQ(i.topOffset, 22);
  EXPECT_EQ(i.activeHeight, 448);
}

TEST(FrameSource, PatternKeysOnlyWithCaptureAndNeverInInterlaceMode1) {
  auto vdp = std::make_unique<VDP>();
  vdp->capture.patternKeyPlane = std::make_unique<uint32_t[]>(kOutputPixels);
  vdp->capture.patternSnapshots.records.resize(3);
  // Both flags are raised so that the keys are offered at first; each later step then spoils one
  // condition.
  vdp->capture.patternKeyActive = vdp->capture.patternKeyComplete = 1;
  FrameSource s = describeFrameSource(vdp->framePlanes());
  EXPECT_EQ(s.patternKeys, vdp->capture.patternKeyPlane.get());
  EXPECT_EQ(s.patternSnapshots.size(), 3u);

  vdp->registers.interlaceMode = 1;
  s = describeFrameSource(vdp->framePlanes());
  // Keys and snapshots go together: a key without its snapshot records would have nothing to refer
  // to.
  EXPECT_EQ(s.patternKeys, nullptr);
  EXPECT_TRUE(s.patternSnapshots.empty());

  // Back to the mode that worked, so that the cleared active flag alone can be what withholds the
  // keys. The plane is still allocated and patternKeyComplete is still 1.
  vdp->registers.interlaceMode = 0;
  vdp->capture.patternKeyActive = 0;
  s = describeFrameSource(vdp->framePlanes());
  EXPECT_EQ(s.patternKeys, nullptr);
  EXPECT_TRUE(s.patternSnapshots.empty());
}

// A null copy means no diagnostics, and both pointers name the VDP's plane. With a copy, only
// `color` is redirected.
TEST(FrameSource, RawColourIsTheVdpPlaneEvenUnderTheDiagnosticsCopy) {
  auto vdp = std::make_unique<VDP>();
  const FrameSource s = describeFrameSource(vdp->framePlanes());
  const RenderFrameStreams plain = frameStreams(s, nullptr);
  EXPECT_EQ(plain.color, plain.rawColor);
  // Four entries are enough because only the address is compared; frameStreams must pass the
  // pointer on without reading a frame's worth of pixels through it.
  uint32_t copy[4] = {};
  const RenderFrameStreams diag = frameStreams(s, copy);
  EXPECT_EQ(diag.color, copy);
  EXPECT_EQ(diag.rawColor, vdp->colorPlane.data());
}

TEST(FrameSource, ComparisonSplitIsClampedAndOffWhenBypassed) {
  struct Case {
    bool bypass, active;
    float split, expected;
  } cases[] = {
      {false, true, 2.0f, 1.0f},        {false, true, -3.0f, -1.0f}, {false, true, 0.25f, 0.25f},
      {false, true, std::nanf(""), -1}, {false, false, 0.5f, -1.0f}, {true, true, 0.5f, -1.0f},
      {false, true, INFINITY, -1.0f},
  };
  // Finite splits are clamped to -1..1, and -1 also stands for off. Infinity gives -1 and not the
  // upper limit 1, so the check for a finite number has to come before the clamp; the same check
  // catches NaN, which no clamp handles dependably.
  for (const Case& c : cases)
    EXPECT_EQ(comparisonSplit(c.bypass, c.active, c.split), c.expected) << c.split << " bypass " << c.bypass;
}

// A headless shell with a recording renderer.
struct HandoverShell {
  // The folder is declared first because args needs its path, and so it is also destroyed last,
  // after the app that was started on it.
  TempDir dir;
  ShellArgs args{{"zudarodi", "--config-dir", dir.path().string()}};
  DesktopApp app{DesktopApp::Options{.headless = true}};
  RecordingRenderer* renderer = nullptr;
  HandoverShell() {
    EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    // Put in after startup, so calls made during startup are not counted. The app owns the
    // renderer; the raw pointer is only for looking at it and is good until the app lets go of it.
    auto owned = std::make_unique<RecordingRenderer>();
    renderer = owned.get();
    app.renderer = std::move(owned);
  }
  ~HandoverShell() {
    app.shutdown();
    // The override outlives this object. Left set, it would point the next test at a temporary
    // folder that is about to be deleted.
    configDirOverride.clear();
  }
};

TEST(UploadFrameToRenderer, HandsTheFrameOverWithItsGeometry) {
  HandoverShell shell;
  VDP& vdp = *shell.app.console->vdp;
  vdp.registers.activeWidth = 256;
  // The renderer is given the whole 320-column picture; the 256 active columns and the offset of
  // 32 travel separately, in the frame streams and in the handover's geometry.
  ASSERT_TRUE(uploadFrameToRenderer(shell.app.pictureOutput(), false));
  EXPECT_EQ(shell.renderer->resizes, 1);
  EXPECT_EQ(shell.renderer->lastWidth, 320);
  EXPECT_EQ(shell.renderer->lastHeight, 224);
  EXPECT_EQ(shell.renderer->uploads, 1);
  EXPECT_EQ(shell.renderer->lastFrame.activeWidth, 256);
  EXPECT_EQ(shell.renderer->lastFrame.rowStride, 320);
  const GameGeometry& g = shell.app.handover.geometry;
  EXPECT_EQ(g.leftOffset, 32);
  EXPECT_EQ(g.activeWidth, 256);
  EXPECT_EQ(g.activeHeight, 224);
  // Resize is asked on every hand-over; the renderer ignores an unchanged size.
  uploadFrameToRenderer(shell.app.pictureOutput(), false);
  EXPECT_EQ(shell.renderer->resizes, 2);
}

TEST(UploadFrameToRenderer, ZeroSizeFrameIsNotHandedOver) {
  HandoverShell shell;
  VDP& vdp = *shell.app.console->vdp;
  // Full borders asked but no overscan frame made yet.
  vdp.capture.fullOutputEnabled = 1;
  vdp.capture.fullOutput.reset();
  // The refusal comes before the resize, so the renderer never sees a size of zero and keeps its
  // last one.
  EXPECT_FALSE(uploadFrameToRenderer(shell.app.pictureOutput(), false));
  EXPECT_EQ(shell.renderer->resizes, 0);
  EXPECT_EQ(shell.renderer->uploads, 0);
}

TEST(UploadFrameToRenderer, SplitChangeMarksThePreviewForRerendering) {
  HandoverShell shell;
  // Cleared by hand so that a set flag afterwards can only come from the upload.
  shell.renderer->previewDirty = false;
  shell.app.ui->nowPlaying.pictureCompareEnabled = true;
  shell.app.ui->nowPlaying.pictureCompareSplit = 0.5f;
  uploadFrameToRenderer(shell.app.pictureOutput(), false);
  EXPECT_EQ(shell.renderer->rawComparisonSplit, 0.5f);
  EXPECT_TRUE(shell.renderer->previewDirty);
  shell.renderer->previewDirty = false;
  uploadFrameToRenderer(shell.app.pictureOutput(), false);
  EXPECT_FALSE(shell.renderer->previewDirty) << "an unchanged split re-rendered the preview";
  // Bypass wins over a comparison that is still enabled with its split at 0.5.
  shell.app.shaderBypass = true;
  uploadFrameToRenderer(shell.app.pictureOutput(), false);
  EXPECT_EQ(shell.renderer->rawComparisonSplit, -1.0f);
}

TEST(UploadFrameToRenderer, TheRenderersComparisonFlagReachesTheInterface) {
  HandoverShell shell;
  // Off comes before on, so the second pass shows that the flag is copied at each upload and not
  // just once.
  for (bool on : {false, true}) {
    shell.renderer->rawComparisonEnabled = on;
    uploadFrameToRenderer(shell.app.pictureOutput(), false);
    EXPECT_EQ(shell.app.ui->nowPlaying.pictureCompareAvailable, on);
  }
}

TEST(DrawGameFrame, FillsTheInterfacesPickContext) {
  HandoverShell shell;
  // The upload has to come first: the metadata size expected below is that of the frame handed
  // over, while the rectangle comes from the renderer's output fields.
  ASSERT_TRUE(uploadFrameToRenderer(shell.app.pictureOutput(), false));
  // The renderer's displayed rectangle: 3x over the 320 x 224 picture.
  shell.renderer->outputX = 10.0f;
  shell.renderer->outputY = 20.0f;
  shell.renderer->outputWidth = 960.0f;
  shell.renderer->outputHeight = 672.0f;
  shell.renderer->outputSourceWidth = 320;
  shell.renderer->outputSourceHeight = 224;
  // 980 x 712 leaves margins of (980 - 960) / 2 = 10 and (712 - 672) / 2 = 20 around the picture,
  // which are the outputX and outputY set above.
  drawGameFrame(shell.app.pictureOutput(), 980, 712);
  const AppUI& ui = *shell.app.ui;
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[0], 10.0f);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[1], 20.0f);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2], 960.0f);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3], 672.0f);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth, 320);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight, 224);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata, shell.app.console->vdp->metadataPlane.data());
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataWidth, 320);
  EXPECT_EQ(ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataHeight, 224);
}

TEST(RefreshPausePreview, RendersOnlyWhenWantedAndReuploadsOnlyOnChange) {
  HandoverShell shell;
  DesktopApp& app = shell.app;
  InterfacePicture& p = app.handover.picture;
  app.session.romLoaded = true;
  app.ui->menuVisible = true;
  p.previewOnNowPlaying = true;
  // One side of zero is enough to hold the preview back, although the height is already 90.
  p.previewWidth = 0;  // no room for it yet
  p.previewHeight = 90;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(shell.renderer->previews, 0);

  p.previewWidth = 160;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  // A count of 1 also proves that the refresh without room uploaded nothing.
  EXPECT_EQ(shell.renderer->uploads, 1);
  EXPECT_EQ(shell.renderer->previews, 1);
  EXPECT_EQ(p.previewTexture.width, 160);
  // Nothing changed: the preview is drawn again from the uploaded frame.
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(shell.renderer->uploads, 1);
  EXPECT_EQ(shell.renderer->previews, 2);
  // A new generation, a new size or the renderer's flag upload again.
  ++p.previewGeneration;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(shell.renderer->uploads, 2);
  p.previewWidth = 200;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(shell.renderer->uploads, 3);
  shell.renderer->previewDirty = true;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(shell.renderer->uploads, 4);

  // Off the Now Playing page the texture goes and the next showing re-renders.
  p.previewOnNowPlaying = false;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  EXPECT_EQ(p.previewTexture, RenderPreviewTexture{});
  p.previewOnNowPlaying = true;
  refreshPausePreview(app.pictureOutput(), app.ui->menuVisible && app.session.romLoaded);
  // Size and generation are the same as at the fourth upload, so it is the hiding alone that makes
  // the shell forget what it had uploaded.
  EXPECT_EQ(shell.renderer->uploads, 5);
}

// ---- Diagnostics ----

std::string captured(const std::function<void(std::FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  print(out);
  // open_memstream sets buffer and size for good only when the stream is flushed or closed, so the
  // close must come before they are read. The buffer is malloc'ed and belongs to the caller, hence
  // the free.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(RenderDiagnostics, MetadataProbeCountsPerSourceWithTheCropClamped) {
  // Zero words belong to no source. The clamped crop has 20 * 24 = 480 pixels, and the 476 left at
  // zero appear in none of the counts.
  std::vector<uint32_t> rich(size_t(320) * 224, 0);
  // Plane B, palette 2, colour 5, tile known, at (300, 200) and (319, 223);
  // a priority sprite, colour 15, palette 3 at (310, 210).
  const uint32_t planeB = 0x12005201u;
  // Reading the word: the lowest two bits give the source (1 plane B, 2 plane A or window, 3
  // sprite), bit 2 the priority, bits 8-9 the palette and bits 12-15 the colour. 0x5201 is
  // therefore plane B, palette 2, colour 5.
  rich[200 * 320 + 300] = planeB;
  // The last pixel of the picture: it is counted only if the clamped crop includes its final
  // column and row.
  rich[223 * 320 + 319] = planeB;
  rich[210 * 320 + 310] = 0x0000F307u;
  rich[205 * 320 + 305] = 0x0000000Bu;  // a sprite without priority, palette 0, colour 0
  RenderMetadataProbe probe;
  probe.enabled = true;
  probe.x = 300;
  probe.y = 200;
  probe.width = 100;   // clamped to 20 columns
  probe.height = 100;  // clamped to 24 rows
  const std::string text =
      captured([&](std::FILE* out) { printRenderMetadataProbe(out, probe, rich.data(), 224, 7, 42); });
  // One summary line, then a line for each source that was found; plane A has no pixels and so no
  // line. Boxes are inclusive: the sprites at (305, 205) and (310, 210) give 305,205,310,210.
  EXPECT_EQ(text,
            "[RENDER-META] presented_frame=7 emulated_frame=42 crop=300,200,20,24 backdrop=0 plane_b=2 "
            "plane_a_window=0 sprite=2 mars=0\n"
            "[RENDER-META] presented_frame=7 emulated_frame=42 source=plane_b prio0=2 prio1=0 tile_known=2 "
            "bbox=300,200,319,223 palettes=0,0,2,0 color_index=0,0,0,0,0,2,0,0,0,0,0,0,0,0,0,0\n"
            "[RENDER-META] presented_frame=7 emulated_frame=42 source=sprite prio0=1 prio1=1 tile_known=0 "
            "bbox=305,205,310,210 palettes=1,0,0,1 color_index=1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\n");
}

TEST(RenderDiagnostics, RichMetadataSampleNamesTheSourceAndAddsMarsFields) {
  // Every field starts with a space and the caller's prefix, so several samples can follow one
  // another on one line.
  EXPECT_EQ(
      captured([](std::FILE* out) { printRichMetadataSample(out, "v", 0); }),
      " v_source=Unknown v_priority=0 v_backdrop=0 v_palette=0 v_color=0 v_tile=0,0 v_id=00 v_colors=0");
  // Plane A, priority, palette 1, colour 9, column 3, row 4, identity 0xAB, 2 colours.
  EXPECT_EQ(captured([](std::FILE* out) { printRichMetadataSample(out, "v", 0xAB43912Eu); }),
            " v_source=plane_a_window v_priority=1 v_backdrop=0 v_palette=1 v_color=9 v_tile=3,4 v_id=AB "
            "v_colors=2");
  // A 32X word: through (bits 10 and 11), mode 1 (bit 4) with palette index 0x5C.
  EXPECT_EQ(captured([](std::FILE* out) { printRichMetadataSample(out, "u", 0x005C0C10u); }),
            " u_source=mars u_priority=0 u_backdrop=0 u_palette=0 u_color=0 u_tile=12,5 u_id=00 u_colors=1"
            " u_mars_mode=1 u_mars_through=1 u_mars_palette_index=92");
}

TEST(RenderDiagnostics, PixelProbeOutsideThePictureHasNoMetadataSamples) {
  auto console = std::make_unique<Genesis>();
  console->setPixelProvenanceEnabled(true);
  PixelProvenanceProbe probe;
  probe.enabled = true;
  // Column 320 is the first one past the picture, while row 10 lies inside it, so the column alone
  // puts the probe outside.
  probe.x = 320;
  probe.y = 10;
  const std::string text =
      captured([&](std::FILE* out) { printPixelProvenanceProbe(out, *console, probe, 1, 2); });
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("[PIXEL-PROV] presented_frame=1 emulated_frame=2 pixel=320,10", 0), 0u) << text;
  EXPECT_EQ(text.find("visible_meta"), std::string::npos) << text;
  EXPECT_EQ(text.find("underlay_meta"), std::string::npos) << text;
}

}  // namespace
