// Capture receipts: the identity and run-matrix checks, the receipt's text
// form, image names, and the due rule of a capture.
#include "tours/gui_tour_receipt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tours/screenshot_tour.h"
#include "tours/tests/tour_env.h"
#include "ui/app_ui.h"

namespace {

using json = nlohmann::json;
using tour_test::TourEnv;
using zudarodi::test::TempDir;

// Gives the receipt tests a valid 960 x 672 starting point. identityEnv and matrixPath keep their
// defaults, so neither the identity check nor the matrix check speaks up until a test sets one of
// them.
GuiTour::CaptureFacts facts() {
  GuiTour::CaptureFacts f;
  f.theme = "vozuze_zide";
  f.opacity = 85;
  f.preferredScale = 1.0f;
  f.logicalWidth = 960;
  f.logicalHeight = 672;
  f.contextFontSize = 13;
  f.contextFontScale = 1;
  return f;
}

// A staged step whose page rendered.
GuiTour::Config rendered(int step) {
  // Sets currentStep and renderedSurface from the same id, so the surface check passes unless a
  // test overwrites one of the two. frameInStep comes back in the receipt as phase_frame; 12 is
  // also the first frame at which a capture is due under the default settings.
  GuiTour::Config c;
  c.active = true;
  c.currentStep = step;
  c.renderedSurface = GuiTour::stepSlug(step);
  c.frameInStep = 12;
  return c;
}

// The config is taken by non-const reference because buildReceipt() stores its verdict in
// c.failureReason. A config that failed once carries that reason into its next receipt, so tests
// that need an independent verdict build a new one with rendered(). The last two numbers are the
// framebuffer size.
GuiTour::Receipt receiptOf(GuiTour::Config& c, const GuiTour::CaptureFacts& f, bool writeOk = true) {
  return GuiTour::buildReceipt(c, f, "shots/01-library.ppm", writeOk, 960, 672);
}

// With no identity to compare against, the requested object has to equal the observed one, and a
// rendered step with a written image yields an empty reason and the status "captured".
TEST(TourReceipt, WithoutIdentityTheCaptureIsItsOwnExpectation) {
  GuiTour::Config c = rendered(0);
  const GuiTour::Receipt r = receiptOf(c, facts());
  EXPECT_EQ(r.reason, "");
  EXPECT_EQ(r.json["status"], "captured");
  EXPECT_EQ(r.json["requested"], r.json["observed"]);
  const json& o = r.json["observed"];
  // An identity is compared with the whole observed object, so a key added here changes what each
  // identity has to state. The exact count makes such a change show up.
  EXPECT_EQ(o.size(), 16u);
  EXPECT_EQ(o["state"], "library");
  EXPECT_EQ(o["stage"], "after");
  EXPECT_EQ(o["scroll_segment"], "top");
  EXPECT_EQ(o["phase_frame"], 12);
  EXPECT_EQ(o["logical_size"], json::array({960, 672}));
  // Equality would not notice the type: nlohmann::json treats 1 and 1.0 as equal but prints them
  // differently. Checking for a float keeps the receipt's text at 1.0.
  EXPECT_TRUE(o["preferred_scale"].is_number_float());
  EXPECT_EQ(o["renderer"], "opengl");
  EXPECT_EQ(o["surface_kind"], "main");
  EXPECT_EQ(r.json["framebuffer_size"], json::array({960, 672}));
  EXPECT_TRUE(r.json["framebuffer_scale"].is_number_float());
  EXPECT_EQ(r.json["source_sha"], "unrecorded");
  EXPECT_FALSE(r.json.contains("navigation_item_id")) << "no Dear ImGui context in the facts";
  EXPECT_EQ(r.json.size(), 38u);  // 28 keys and the ten geometry keys
}

// Feeds one faulty identity per round to a new config, then builds a passing identity out of a
// receipt's own observed object.
TEST(TourReceipt, IdentityFaultsFailTheCapture) {
  struct Case {
    const char* identity;
    // Matched as a prefix, because a mismatch reason goes on with the observed object's text,
    // which would be long to repeat here.
    std::string reason;  // its start
  };
  // The cases show the order of the checks. Text that does not parse or is no object is invalid as
  // a whole; a state or stage that is not a string is a type fault, even though the other keys are
  // missing too; what is left is compared. {} has no state of a wrong type, so it gets as far as
  // the mismatch.
  const Case cases[] = {
      {"{}", "GUI capture identity mismatch: {} observed {"},
      {"{\"state\":", "Invalid ZUDARODI_GUI_CAPTURE_IDENTITY"},
      {"[1]", "Invalid ZUDARODI_GUI_CAPTURE_IDENTITY"},
      {"{\"state\": 5}", "Invalid GUI capture state type"},
      {"{\"stage\": true}", "Invalid GUI capture stage type"},
  };
  for (const Case& k : cases) {
    GuiTour::Config c = rendered(0);
    GuiTour::CaptureFacts f = facts();
    f.identityEnv = k.identity;
    const GuiTour::Receipt r = receiptOf(c, f);
    EXPECT_EQ(r.reason.substr(0, k.reason.size()), k.reason) << k.identity << " gave " << r.reason;
    // The same reason must reach both the receipt and the config, since code that holds only the
    // config judges the run by failureReason.
    EXPECT_EQ(c.failureReason, r.reason);
    EXPECT_EQ(r.json["status"], "failed");
  }
  // An identity that states every observed value passes, its stage included.
  GuiTour::Config c = rendered(0);
  GuiTour::CaptureFacts f = facts();
  json expected = receiptOf(c, f).json["observed"];
  // The stage is taken over from the identity and not measured: without an identity it reads
  // "after", with this one "before". That is why changing it here causes no mismatch, while the
  // other values must stay as observed.
  expected["stage"] = "before";
  // Kept in a named variable so that the pointer from c_str() stays valid until receiptOf() has
  // read it.
  const std::string text = expected.dump();
  f.identityEnv = text.c_str();
  GuiTour::Config again = rendered(0);
  const GuiTour::Receipt r = receiptOf(again, f);
  EXPECT_EQ(r.reason, "");
  EXPECT_EQ(r.json["observed"]["stage"], "before");
}

// The matrix is an object whose "expected" array must hold the observed object exactly once. No
// match gives the missing reason, two matches the duplicate reason, and entries for other states
// are passed over.
TEST(TourReceipt, RunMatrixNamesEachCaptureOnce) {
  TempDir dir;
  GuiTour::Config base = rendered(0);
  const json observed = receiptOf(base, facts()).json["observed"];
  const std::filesystem::path matrix = dir.path() / "matrix.json";
  // What stands at the matrix's path: a file with this text, or nothing, a
  // FIFO (no writer: an open for reading would wait for ever), a folder, a
  // file one byte over the cap.
  enum Kind { Text, Nothing, Fifo, Folder, Huge };
  struct Case {
    Kind kind;
    std::string text;
    std::string reason;
  };
  const json entry = observed;
  // Differs from entry in its state alone, so a matrix holding both counts one match, and a matrix
  // holding just this one counts none.
  json other = observed;
  other["state"] = "about";
  // A matrix that cannot be read adds its path and the cause to the reason. One that was read but
  // holds no match gives the plain sentence.
  const std::string unread = "Missing GUI capture state in run matrix: " + matrix.string() + " is ";
  // The braces matter: {entry} becomes an array with one object, while a bare entry is the object
  // itself. The fourth case therefore has an "expected" that is no array, and the fifth an array
  // where the outer object belongs.
  const Case cases[] = {
      {Text, json{{"expected", {other, entry}}}.dump(), ""},
      {Text, json{{"expected", {entry, entry}}}.dump(), "Duplicate expected GUI state in run matrix"},
      {Text, json{{"expected", {other}}}.dump(), "Missing GUI capture state in run matrix"},
      {Text, json{{"expected", entry}}.dump(), "Missing GUI capture state in run matrix"},
      {Text, json::array({entry}).dump(), "Missing GUI capture state in run matrix"},
      {Text, "{\"expected\": [", "Missing GUI capture state in run matrix"},
      {Text, "", "Missing GUI capture state in run matrix"},
      {Nothing, "", unread + "not found"},
      {Fifo, "", unread + "not a regular file"},
      {Folder, "", unread + "a folder, not a file"},
      {Huge, "", unread + "larger than 4194304 bytes"},
  };
  for (const Case& k : cases) {
    // The kinds cannot replace one another in place: an ofstream cannot open a folder, and opening
    // a FIFO for writing would wait for a reader. In the first round nothing is there, which
    // remove_all() accepts.
    std::filesystem::remove_all(matrix);
    switch (k.kind) {
      case Text: std::ofstream(matrix) << k.text; break;
      case Nothing: break;
      case Fifo: ASSERT_EQ(mkfifo(matrix.c_str(), 0600), 0); break;
      case Folder: std::filesystem::create_directory(matrix); break;
      case Huge:
        std::ofstream(matrix) << "{}";
        // Growing the file gives 4194304 + 1 bytes without writing them out. The reason names
        // 4194304, so a file of just that size would still be within the limit.
        std::filesystem::resize_file(matrix, (4u << 20) + 1);
        break;
    }
    GuiTour::Config c = rendered(0);
    c.failureReason = "an earlier failure";  // the matrix's verdict overwrites it
    GuiTour::CaptureFacts f = facts();
    const std::string path = matrix.string();
    f.matrixPath = path.c_str();
    const GuiTour::Receipt r = receiptOf(c, f);
    // An accepted matrix writes no verdict, so the first case expects the earlier failure to
    // survive instead of an empty reason.
    EXPECT_EQ(r.reason, k.reason.empty() ? "an earlier failure" : k.reason) << k.kind << ": " << k.text;
  }
}

TEST(TourReceipt, ObservedSegmentFollowsTheStepAndTheFraction) {
  GuiTour::Config bottom = rendered(91);  // settings-video-bottom, credited to its page
  EXPECT_EQ(receiptOf(bottom, facts()).json["observed"]["scroll_segment"], "bottom");
  // rendered() stages nothing and sets no fraction, so "middle" has to come from the step itself.
  GuiTour::Config middle = rendered(93);
  EXPECT_EQ(receiptOf(middle, facts()).json["observed"]["scroll_segment"], "middle");
  GuiTour::Config half = rendered(0);
  half.scrollFraction = 0.5f;
  // A configured fraction replaces the step's own segment name and is printed with six decimals:
  // step 0 would say "top", but 0.5 gives "segment:0.500000".
  EXPECT_EQ(receiptOf(half, facts()).json["observed"]["scroll_segment"], "segment:0.500000");
}

// Three separate ways to fail: another page rendered, no page rendered, and the right page whose
// image could not be written.
TEST(TourReceipt, SurfaceAndWriteFailures) {
  GuiTour::Config other = rendered(157);
  other.renderedSurface = "now-playing";
  EXPECT_EQ(receiptOf(other, facts()).reason,
            "Requested GUI surface did not render: pause-overwrite observed now-playing");
  GuiTour::Config none = rendered(0);
  none.renderedSurface.clear();
  // With no surface recorded nothing follows "observed", so the reason ends in a blank.
  EXPECT_EQ(receiptOf(none, facts()).reason, "Requested GUI surface did not render: library observed ");
  GuiTour::Config unwritten = rendered(0);
  const GuiTour::Receipt r = receiptOf(unwritten, facts(), false);
  EXPECT_EQ(r.reason, "GUI image write failed");
  EXPECT_EQ(r.json["write_ok"], false);
}

TEST(TourReceipt, TextIsSortedIndentedAndEndsInALineFeed) {
  GuiTour::Config c = rendered(0);
  // The scroll owner's second number is its maximum: the 2 given here is looked for below as
  // "scroll_max": 2.0.
  c.scrollOwners.push_back({"Page", 1, 2, 3, 4});
  const std::string text = GuiTour::receiptText(receiptOf(c, facts()).json);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Searching from the line feed through the two blanks pins the key to the outermost level, so a
  // nested key of the same name could not match.
  EXPECT_NE(text.find("\n  \"build_id\""), std::string::npos);
  EXPECT_NE(text.find("\n    \"language\""), std::string::npos) << "nested objects indent by two more";
  // Keys in byte order at every level.
  auto at = [&](const char* key) { return text.find(key); };
  EXPECT_LT(at("\n  \"build_id\""), at("\n  \"capture_window_scale\""));
  EXPECT_LT(at("\n  \"requested\""), at("\n  \"scroll_owner\""));
  EXPECT_LT(at("\n  \"viewport_height\""), at("\n  \"write_ok\""));
  EXPECT_LT(at("\"owner\": \"Page\""), at("\"scroll_max\": 2.0"));
  EXPECT_LT(at("\n    \"build_mode\""), at("\n    \"language\""));
  EXPECT_NE(text.find("\"preferred_scale\": 1.0"), std::string::npos);
}

// The number in front is the step's place in the table, not its id: step 0 is 01, step 23 is 58
// and step 65 is 100. It has at least two digits and grows to three when needed.
TEST(TourCapture, ImageNamesFollowTheTablePosition) {
  struct Case {
    int step;
    const char* dir;
    const char* name;
  };
  // The folder may end in a slash without doubling it, and an empty folder gives the bare file
  // name.
  for (const Case& k :
       {Case{0, "shots", "shots/01-library.ppm"}, Case{23, "shots/", "shots/58-nav-keyboard-open.ppm"},
        Case{65, "", "100-cheats-valid-preview.ppm"}}) {
    GuiTour::Config c;
    c.currentStep = k.step;
    c.tourDir = k.dir;
    EXPECT_EQ(GuiTour::captureImagePath(c), k.name);
  }
  GuiTour::Config dump;
  dump.dumpActive = true;
  dump.dumpPath = "a/b.png";
  // A dump's path is used as given, and only its last extension changes: a/b.png becomes a/b.ppm,
  // while a.png.ppm already ends in .ppm and stays.
  EXPECT_EQ(GuiTour::ppmPathFor(GuiTour::captureImagePath(dump)), "a/b.ppm");
  EXPECT_EQ(GuiTour::ppmPathFor("a.png.ppm"), "a.png.ppm");
}

TEST(TourCapture, DueAfterSettlingOrAtOnceOnAFailure) {
  TourEnv env;
  TempDir dir;
  AppUI ui;
  // Must come first. Without an installed tour consumeGuiTourDump() returns false whatever the
  // config says, and the refusals below would prove nothing.
  ScreenshotTour::install(ui);
  GuiTour::Config& c = ui.guiTour;
  std::string path;
  EXPECT_FALSE(ui.consumeGuiTourDump(path)) << "no tour";
  c.active = true;
  c.capturePending = true;
  c.tourDir = (dir.path() / "shots").string();
  // Frame 11 is the last one that still waits under the default settling time, and frame 12 the
  // first that is due.
  c.frameInStep = 11;
  EXPECT_FALSE(ui.consumeGuiTourDump(path));
  c.frameInStep = 12;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ui.consumeGuiTourDump(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[GUI-TOUR] Dump -> " + c.tourDir + "/01-library.ppm\n");
  EXPECT_FALSE(c.capturePending);
  EXPECT_FALSE(ui.consumeGuiTourDump(path)) << "one capture per step";

  // A run that already failed is captured at once, and only as the receipt
  // that says why: the shell is handed no picture to write.
  c.capturePending = true;
  c.frameInStep = 0;
  c.failureReason = "Invalid ZUDARODI_GUI_CAPTURE_SCALE";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ui.consumeGuiTourDump(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[GUI-CAPTURE] FAILED: Invalid ZUDARODI_GUI_CAPTURE_SCALE\n");
  EXPECT_FALSE(c.capturePending);
  EXPECT_TRUE(ui.tourMarks().quitRequested);
  // The test never creates the shots folder, so finding the receipt in it also shows that the tour
  // made the folder.
  std::ifstream in(dir.path() / "shots" / "01-library.ppm.json");
  // With exceptions switched off, a missing or broken file parses to a discarded value, and the
  // assertion after it ends the test before any key is looked up.
  const json receipt = json::parse(in, nullptr, false);
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["reason"], "Invalid ZUDARODI_GUI_CAPTURE_SCALE");
  EXPECT_EQ(receipt["write_ok"], false);
  EXPECT_EQ(receipt["framebuffer_size"], json::array({0, 0}));

  // A step whose snapshot the debugger window owns is that window's capture.
  c.failureReason.clear();
  c.capturePending = true;
  c.frameInStep = 12;
  c.ownsDebuggerSnapshot = true;
  ui.debuggerDetached = true;
  EXPECT_FALSE(ui.consumeGuiTourDump(path));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ui.consumeDetachedGuiTourDump(path));
  testing::internal::GetCapturedStdout();
  // Both conditions are needed: the step still owns its snapshot and a capture is pending again,
  // but with the window attached the detached side must decline.
  ui.debuggerDetached = false;
  c.capturePending = true;
  EXPECT_FALSE(ui.consumeDetachedGuiTourDump(path))
      << "the main window takes it when the debugger is not apart";
}

TEST(TourCapture, CompletionWritesTheReceiptOrFails) {
  TourEnv env;
  TempDir dir;
  AppUI ui;
  ScreenshotTour::install(ui);
  GuiTour::Config& c = ui.guiTour;
  c.active = true;
  c.dumpActive = true;
  c.capturePending = false;
  const std::string image = (dir.path() / "lib.ppm").string();
  // Has to precede the completion: a receipt whose step has no recorded surface fails. The config
  // still stands on step 0, whose slug is "library".
  ui.recordGuiTourSurface("library");
  ui.completeGuiTourDump(image, true, 960, 672, false, 2);
  std::ifstream in(image + ".json");
  const json receipt = json::parse(in, nullptr, false);
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["status"], "captured");
  EXPECT_EQ(receipt["observed"]["renderer"], "vulkan");
  EXPECT_FALSE(ui.tourMarks().quitRequested) << "a passed dump stays up without the exit switch";
  c.exitWhenDone = true;
  ui.completeGuiTourDump(image, true, 960, 672, false, 1);
  EXPECT_TRUE(ui.tourMarks().quitRequested);

  // A receipt path taken by a folder.
  ui.tourMarks().quitRequested = false;
  // Both switches are off again, so the quit request checked below can come only from the failed
  // receipt.
  c.exitWhenDone = false;
  std::filesystem::create_directories(dir.path() / "taken.ppm.json");
  testing::internal::CaptureStderr();
  ui.completeGuiTourDump((dir.path() / "taken.ppm").string(), true, 960, 672, false, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GUI-CAPTURE] FAILED: GUI receipt write failed\n");
  EXPECT_EQ(c.failureReason, "GUI receipt write failed");
  EXPECT_TRUE(ui.tourMarks().quitRequested);

  // A failed image write still writes its receipt.
  AppUI second;
  // A second interface starts with an empty failureReason; the first still holds the receipt write
  // failure.
  ScreenshotTour::install(second);
  second.guiTour.active = true;
  second.recordGuiTourSurface("library");
  testing::internal::CaptureStderr();
  second.completeGuiTourDump((dir.path() / "unwritten.ppm").string(), false, 0, 0, false, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GUI-CAPTURE] FAILED: GUI image write failed\n");
  std::ifstream unwritten(dir.path() / "unwritten.ppm.json");
  EXPECT_EQ(json::parse(unwritten, nullptr, false)["write_ok"], false);
}

// The separate debugger window's side, as its host will call it: the
// capture it owns, its own image, a receipt of the detached surface.
TEST(TourCapture, DetachedWindowCompletesItsOwnCapture) {
  TourEnv env;
  TempDir dir;
  AppUI ui;
  ScreenshotTour::install(ui);
  GuiTour::Config& c = ui.guiTour;
  c.active = true;
  c.capturePending = true;
  c.frameInStep = 12;
  c.currentStep = 123;  // debugger-memory
  c.tourDir = dir.path().string();
  c.ownsDebuggerSnapshot = true;
  ui.debuggerDetached = true;
  std::string path;
  ASSERT_FALSE(ui.consumeGuiTourDump(path)) << "the main window leaves it";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ui.consumeDetachedGuiTourDump(path));
  testing::internal::GetCapturedStdout();
  // Step 123 stands at place 148 in the table, so the detached capture follows the same naming as
  // the main window's.
  EXPECT_EQ(path, (dir.path() / "148-debugger-memory.ppm").string());
  // The test plays the host's part and writes the picture before completing it: a binary PPM of
  // one pixel, being a header with width, height and maximum value followed by three colour bytes.
  std::ofstream(path, std::ios::binary) << "P6\n1 1\n255\n" << std::string(3, '\0');
  // Credits the page straight to the config. Without it the completion below would find no surface
  // for this step and report a failure.
  GuiTour::recordSurface(c, "debugger-memory");
  ui.completeGuiTourDump(path, true, 1, 1, true, 1);
  std::ifstream in(path + ".json");
  const json receipt = json::parse(in, nullptr, false);
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["observed"]["surface_kind"], "detached");
  EXPECT_EQ(receipt["status"], "captured") << receipt["reason"];
  EXPECT_FALSE(c.capturePending);
}

}  // namespace
