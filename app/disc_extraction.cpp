#include "app/disc_extraction.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <exception>
#include <system_error>

#include "app/desktop_app.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

void resetJob(DiscExtractionJob& job) {
  job.active = false;
  job.modalOpened = false;
}

// The media path an Action names for the job: the disc of a type-2 recent
// entry, else its first path.
std::string mediaPathOf(const AppUI::Action& action) {
  if (action.type == AppUI::LaunchRecent && action.value2 == AppUI::RecentCartridgeWithMegaCd)
    return action.text3;
  return action.text;
}

}  // namespace

DiscExtractionJob::~DiscExtractionJob() {
  if (worker.joinable()) worker.join();
}

bool startDiscArchiveExtraction(DiscExtractionJob* extraction, AppUI& ui, const std::string& path) {
  if (!extraction || extraction->replaying) return false;
  DiscExtractionJob& job = *extraction;
  if (job.active) return true;
  if (path.empty() || !isMcdDiscArchivePath(path) || !isDiscMediaPath(path)) return false;
  const std::filesystem::path root = mcdDiscArchiveCacheRoot();
  const std::filesystem::path cache = mcdDiscArchiveCacheDir(path, root);
  if (mcdDiscArchiveCacheComplete(cache)) return false;

  job.bytesDone.store(0, std::memory_order_relaxed);
  job.bytesTotal.store(0, std::memory_order_relaxed);
  job.finished.store(false, std::memory_order_relaxed);
  job.cancelRequested.store(false, std::memory_order_relaxed);
  job.active = true;
  job.modalOpened = false;
  job.archivePath = path;
  job.onFinished = nullptr;
  job.parkedPath.clear();
  job.succeeded = false;
  job.cancelled = false;
  job.imagePath.clear();
  job.error.clear();

  // The worker's start record: the job, its own copies of the path, the
  // root and the extraction function.
  DiscExtractionJob* target = &job;
  std::function<void()> body = [target, archive = path, root, extract = job.extract] {
    McdDiscArchiveExtraction result;
    try {
      result = extract(
          archive, root,
          [target](uint64_t done, uint64_t total) {
            target->bytesDone.store(done, std::memory_order_relaxed);
            target->bytesTotal.store(total, std::memory_order_relaxed);
          },
          &target->cancelRequested);
    } catch (const std::exception& e) {
      // An exception must not end the program from the worker.
      result = {false, {}, e.what()};
    }
    target->succeeded = result.ok;
    target->cancelled = result.cancelled;
    target->imagePath = std::move(result.imagePath);
    // A cancel is the user's own choice: told in the interface's words.
    target->error =
        result.cancelled ? std::string(UI::Text::DiscExtractionCancelled) : std::move(result.error);
    target->finished.store(true, std::memory_order_release);
  };
  try {
    job.worker = job.startThread ? job.startThread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::exception& e) {
    // No worker: the request is carried out at once instead of waiting on
    // a job that would never finish.
    std::fprintf(stderr, "Disc extraction thread failed to start: %s\n", e.what());
    resetJob(job);
    showStatus(ui, UI::tr(UI::Text::FailedToExtractDiscArchive));
    return false;
  }
  return true;
}

bool parkActionOnDiscExtraction(DiscExtractionJob* extraction, AppUI& ui, const AppUI::Action& action,
                                const std::string& path) {
  if (!startDiscArchiveExtraction(extraction, ui, path)) return false;
  DiscExtractionJob& job = *extraction;
  // The newest request is the one carried out.
  job.deferredAction = action;
  job.onFinished = nullptr;
  job.parkedPath = mediaPathOf(action);
  return true;
}

DiscExtractionProgress discExtractionProgress(uint64_t done, uint64_t total) {
  DiscExtractionProgress p;
  if (total == 0) {
    p.overlay = UI::tr(UI::Text::Preparing);
    return p;
  }
  p.fraction = float(double(done) / double(total));
  char text[64];
  std::snprintf(text, sizeof text, "%.1f / %.1f MB", double(done) / 1048576.0, double(total) / 1048576.0);
  p.overlay = text;
  return p;
}

void pumpDiscExtractionJob(const DiscSwapScene& scene, const ActionDispatch& dispatch) {
  if (!scene.extraction || !scene.extraction->active) return;
  DiscExtractionJob& job = *scene.extraction;
  const char* label = UI::trLabel(UI::Text::ExtractingDiscImage);
  if (!job.modalOpened) {
    ImGui::OpenPopup(label);
    job.modalOpened = true;
  }
  const float s = scene.ui.uiScale;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(440.0f * s, 0.0f), ImGuiCond_Appearing);
  if (ImGui::BeginPopupModal(
          label, nullptr,
          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    std::string text = UI::tr(UI::Text::Decompressing);
    const size_t at = text.find("%s");
    const std::string name = std::filesystem::path(job.archivePath).filename().string();
    if (at != std::string::npos) text.replace(at, 2, name);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::Spacing();
    const DiscExtractionProgress progress = discExtractionProgress(
        job.bytesDone.load(std::memory_order_relaxed), job.bytesTotal.load(std::memory_order_relaxed));
    ImGui::ProgressBar(progress.fraction, ImVec2(-FLT_MIN, 0.0f), progress.overlay.c_str());
    ImGui::Spacing();
    // A large archive can take minutes: the user may give up on it. The
    // worker stops at its next piece and removes what it wrote.
    const bool cancelling = job.cancelRequested.load(std::memory_order_relaxed);
    ImGui::BeginDisabled(cancelling);
    if (scene.ui.roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(-FLT_MIN, 0.0f)))
      job.cancelRequested.store(true, std::memory_order_relaxed);
    ImGui::EndDisabled();
    if (job.finished.load(std::memory_order_acquire)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  collectDiscExtractionJob(scene, dispatch);
}

bool collectDiscExtractionJob(const DiscSwapScene& scene, const ActionDispatch& dispatch) {
  if (!scene.extraction || !scene.extraction->active) return false;
  DiscExtractionJob& job = *scene.extraction;
  if (!job.finished.load(std::memory_order_acquire)) return false;
  if (job.worker.joinable()) job.worker.join();
  resetJob(job);
  const bool succeeded = job.succeeded;
  const bool cancelled = job.cancelled;
  const std::string error = job.error;
  const AppUI::Action deferred = std::exchange(job.deferredAction, AppUI::Action());
  std::function<void(bool, const std::string&)> onFinished = std::exchange(job.onFinished, nullptr);
  const std::string parked = std::exchange(job.parkedPath, std::string());
  // A request for other media than this archive does not depend on it:
  // it goes ahead whatever this extraction gave (a different archive then
  // starts its own job or reports its own error).
  const bool ownArchive = parked.empty() || samePath(parked, job.archivePath);
  if (onFinished) {
    if (ownArchive)
      onFinished(succeeded, error);
    else
      requestDiscSwap(scene, parked);
    return true;
  }
  if (deferred.type == 0) {
    if (!succeeded)
      showStatus(scene.ui, UI::tr(error.empty() ? UI::Text::FailedToExtractDiscArchive : error.c_str()));
    return true;
  }
  if (!ownArchive) {
    dispatch(deferred);
    return true;
  }
  // A cancelled extraction carries out nothing of what waited on it.
  if (!cancelled && (succeeded || mcdArchiveHoldsCartRom(job.archivePath))) {
    job.replaying = true;
    dispatch(deferred);
    job.replaying = false;
    return true;
  }
  showStatus(scene.ui, UI::tr(error.empty() ? UI::Text::FailedToExtractDiscArchive : error.c_str()));
  return true;
}

void shutdownDiscExtractionJob(DiscExtractionJob* extraction) {
  if (!extraction) return;
  DiscExtractionJob& job = *extraction;
  if (job.worker.joinable()) job.worker.join();
  if (!job.active) return;
  // Only an extraction never collected loses its folder here; collected
  // ones go with the run's folder in the cache when the shell ends.
  const std::filesystem::path cache = mcdDiscArchiveCacheDir(job.archivePath, mcdDiscArchiveCacheRoot());
  std::error_code ec;
  if (!cache.empty()) std::filesystem::remove_all(cache, ec);
  resetJob(job);
}
