// Real FFT round trip (forward + inverse) of M real points: KEX beside FFTW's single-precision
// r2c/c2r, measured in one run so that the ratios hold on a noisy machine. For stable ratios:
//   fft_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The convolution sizes (2^24 .. 2^26) run only with --benchmark_filter=big.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/Fft.h"

namespace {

std::vector<float> randomSignal(size_t count) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> s(count);
  for (float& v : s) v = dist(rng);
  return s;
}

void kexRoundTrip(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  std::vector<float> x = randomSignal(m);
  prepareFft(m / 2);
  for (auto _ : state) {
    realFft(x.data(), m / 2, 1);
    realFft(x.data(), m / 2, 0);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * m);
}

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};

// Out of place (FFTW's fastest use); the input is left intact by r2c, so nothing drifts.
void fftwRoundTrip(benchmark::State& state, unsigned flags) {
  const int m = static_cast<int>(state.range(0));
  std::unique_ptr<float, FftwFree> in(fftwf_alloc_real(m)), out(fftwf_alloc_real(m));
  std::unique_ptr<fftwf_complex, FftwFree> spectrum(fftwf_alloc_complex(m / 2 + 1));
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(m, in.get(), spectrum.get(), flags);
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(m, spectrum.get(), out.get(), flags);
  const std::vector<float> s = randomSignal(m);
  std::copy(s.begin(), s.end(), in.get());
  for (auto _ : state) {
    fftwf_execute(fwd);
    fftwf_execute(inv);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * m);
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
}

// Records the time per size and library, then prints KEX / FFTW.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name;  // "kex/real" or "fftw/real"
      const std::string size = r.run_name.args;
      auto& slot = times_[size][name.substr(0, name.find('/'))];
      // A median replaces the single repetitions; otherwise keep the last run.
      if (aggregate || !slot.fromMedian) {
        const double ns =
            r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        slot = {ns, aggregate};
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%10s %14s %14s %8s\n", "M", "kex ns", "fftw ns", "ratio");
    for (const auto& [size, libs] : times_) {
      auto k = libs.find("kex"), f = libs.find("fftw");
      if (k == libs.end()) continue;
      if (f == libs.end()) f = libs.find("fftwEstimate");
      if (f == libs.end()) {
        std::printf("%10s %14.0f %14s %8s\n", size.c_str(), k->second.ns, "-", "-");
      } else {
        std::printf("%10s %14.0f %14.0f %8.2f%s\n", size.c_str(), k->second.ns, f->second.ns,
                    k->second.ns / f->second.ns, f->first == "fftw" ? "" : "  (FFTW_ESTIMATE)");
      }
    }
  }

 private:
  struct Time {
    double ns = 0;
    bool fromMedian = false;
  };
  struct BySize {  // numeric order of the size argument
    bool operator()(const std::string& a, const std::string& b) const {
      return std::stoll(a) < std::stoll(b);
    }
  };
  std::map<std::string, std::map<std::string, Time>, BySize> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (long m : {256L, 512L, 1024L, 4096L, 16384L, 1L << 20}) {
    benchmark::RegisterBenchmark("kex/real", kexRoundTrip)->Arg(m)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("fftw/real", fftwRoundTrip, FFTW_MEASURE)
        ->Arg(m)
        ->Unit(benchmark::kNanosecond);
  }
  // Convolution block sizes; FFTW_MEASURE would plan for minutes here.
  for (long m : {1L << 24, 1L << 25, 1L << 26}) {
    benchmark::RegisterBenchmark("kex/real/big", kexRoundTrip)
        ->Arg(m)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("fftwEstimate/real/big", fftwRoundTrip, FFTW_ESTIMATE)
        ->Arg(m)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  // Initialize consumes the flags it knows, so look for a filter first.
  bool filtered = false;
  for (int i = 1; i < argc; ++i)
    filtered |= std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  if (filtered) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks(&reporter, "^(kex|fftw)/real/[0-9]+$");
  }
  benchmark::Shutdown();
}
