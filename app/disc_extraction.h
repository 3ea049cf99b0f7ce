#pragma once
// The disc-archive extraction job: the first open of a disc packed in a ZIP
// or 7z archive extracts it on a worker thread while the main loop draws a
// progress modal; the request that needed the disc is parked in the job and
// carried out once the worker has finished and been joined.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "addons/mcd/mcd_disc_archive.h"
#include "app/session.h"
#include "ui/app_ui.h"

struct DiscSwapScene;

struct DiscExtractionJob {
  using Extractor = std::function<McdDiscArchiveExtraction(
      const std::string&, const std::filesystem::path&, const McdDiscArchiveProgress&, McdDiscArchiveCancel)>;
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  // Display values written by the worker; no ordering of their own.
  std::atomic<uint64_t> bytesDone{0};
  std::atomic<uint64_t> bytesTotal{0};
  // Stored with release after the result fields; read with acquire.
  std::atomic<bool> finished{false};
  // Set by the modal's Cancel button; the worker stops at its next piece.
  std::atomic<bool> cancelRequested{false};
  // Main thread only.
  bool active = false;     // no emulation while a disc is extracted
  bool replaying = false;  // the parked Action runs again (and starts no job)
  bool modalOpened = false;
  std::thread worker;
  std::string archivePath;
  // Written by the worker before `finished`, read after the join.
  bool succeeded = false;
  bool cancelled = false;
  std::string imagePath;
  std::string error;
  // The parked request: an Action handled again, or a disc swap's
  // completion (which then runs instead), and the media path it names.
  AppUI::Action deferredAction;
  std::function<void(bool, const std::string&)> onFinished;
  std::string parkedPath;

  // The extraction itself and how the worker starts; tests replace them.
  Extractor extract = extractMcdDiscArchive;
  ThreadStarter startThread;

  DiscExtractionJob() = default;
  DiscExtractionJob(const DiscExtractionJob&) = delete;
  DiscExtractionJob& operator=(const DiscExtractionJob&) = delete;
  ~DiscExtractionJob();
};

// True when the caller must park its request in the job (a job was started
// or one is running), false when it must go on loading now.
// `extraction` is null before start-up builds the job.
bool startDiscArchiveExtraction(DiscExtractionJob* extraction, AppUI& ui, const std::string& path);
// Starts or joins a job for `path` and parks the Action in it; false when
// the Action is to be carried out now.
bool parkActionOnDiscExtraction(DiscExtractionJob* extraction, AppUI& ui, const AppUI::Action& action,
                                const std::string& path);

// Every pass while the interface is drawn: the modal, then the collection
// of a finished job.
void pumpDiscExtractionJob(const DiscSwapScene& scene, const ActionDispatch& dispatch);
// The collection alone (the modal needs an interface frame): joins a
// finished worker and carries out the parked request: a disc swap on
// `scene`'s job and console, an Action through `dispatch`. False while the
// job runs or when there is none.
bool collectDiscExtractionJob(const DiscSwapScene& scene, const ActionDispatch& dispatch);

// What the modal's bar shows: the fraction and its overlay text.
struct DiscExtractionProgress {
  float fraction = 0.0f;
  std::string overlay;
};
DiscExtractionProgress discExtractionProgress(uint64_t done, uint64_t total);

// The shell's shutdown step: waits for a running worker, then removes the
// cache folder of a job that was never collected.
void shutdownDiscExtractionJob(DiscExtractionJob* extraction);
