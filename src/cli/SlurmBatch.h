#pragma once

#include <string>
#include <vector>

#include "cli/Batch.h"

// `kex batch --slurm`: a checked manifest run as one Slurm job array, each
// task a `kex batch --slice I/N` of its own over the same manifest and logs.

// The most tasks an array gets, and the default when there are more jobs.
inline constexpr int kMaxSlurmTasks = 1000;

struct SlurmSettings {
  std::string manifest;  // as given; made absolute for the tasks
  std::string logs;      // the logs' folder, as given
  int tasks = 0;         // 0: one per CPU of the partition, at most one per job to run
  std::vector<std::string> slurmArgs;  // sbatch's own options, already split into words
  bool wait = true;                    // false: print the array's id and return
  int jobs = 0;                        // --jobs for each task; 0: the task's default
  int threads = 0;                     // --threads for each task; 0: the task's default
  bool resume = false;
  bool quiet = false;
};

// The script every task of the array runs: the batch over its slice.
std::string slurmArrayScript(const std::string& kex, const SlurmSettings& settings, int tasks);

// Submits `jobs` (the whole checked manifest) and, unless told not to, waits
// for the array, prints the summary from the logs and returns the status the
// local batch would: 0, 1, or 128 + the signal that cancelled the array.
int runSlurmBatch(const std::vector<BatchJob>& jobs, const SlurmSettings& settings);
