// Throughput and memory of the HTTP client: a 1 GiB body from the loopback fault server
// into a file on disk, read in chunks of 64 KiB, against `curl -o` of the same body.
//
// Usage: download_bench [runs (3)] [MiB (1024)] [directory for the files (the current one)]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/curl/curl_http_client.h"
#include "tests/net/fault_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkSize = 65536;

// On Linux ru_maxrss is in KiB and is the highest resident size so far, so it does not fall when
// memory is freed.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: of 4 sorted values, index 2. The list must not be empty, which main ensures with at least
// one run.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Returns the seconds taken; exits on a short or failed transfer.
double clientRun(kvx::CurlHttpClient& client, const std::string& url, const std::string& path,
                 std::uint64_t size) {
  // The clock starts before the request and stops after the file is closed, so connecting,
  // receiving and writing are in the figure.
  const auto start = Clock::now();
  kvx::HttpRequest request;
  request.url = url;
  auto response = client.send(request);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<char> chunk(kChunkSize);
  std::uint64_t received = 0;
  // A read of 0 bytes ends the loop; the count compared with size below tells a full body from a
  // short one.
  for (std::size_t n; (n = response->read(chunk.data(), chunk.size())) > 0;) {
    if (std::fwrite(chunk.data(), 1, n, file) != n) {
      std::perror("write");
      std::exit(1);
    }
    received += n;
  }
  std::fclose(file);
  const double taken = seconds(start);
  if (received != size) {
    std::fprintf(stderr, "client received %llu of %llu bytes\n",
                 static_cast<unsigned long long>(received), static_cast<unsigned long long>(size));
    std::exit(1);
  }
  return taken;
}

// The time includes starting the shell and the curl process.
double curlRun(const std::string& url, const std::string& path) {
  const auto start = Clock::now();
  // --fail makes an HTTP error status a failed command instead of a saved error page; -sS hides
  // the progress meter but keeps error messages.
  const std::string command = "curl -sS --fail -o '" + path + "' '" + url + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is raised to 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const std::filesystem::path dir = argc > 3 ? argv[3] : std::filesystem::current_path();
  const std::uint64_t size = mib * 1024 * 1024;
  // Decimal megabytes: 1024 MiB are 1073741824 bytes, about 1073.7 MB.
  const double mb = static_cast<double>(size) / 1e6;

  // Found from the path of this source as it was compiled, so the script must still be there at
  // run time.
  const auto script =
      std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "net" / "fault_server.py";
  kvx::test::FaultServer server(script.string(), {"--listeners", "1", "--lifetime", "3600"});
  const std::string url = server.url("/body?size=" + std::to_string(size));
  const std::string clientFile = (dir / "download_bench.client.bin").string();
  const std::string curlFile = (dir / "download_bench.curl.bin").string();

  kvx::CurlHttpClient client;
  std::vector<double> clientTimes, curlTimes;
  // Taken after the client is constructed, so the growth counts what the transfers add.
  const long residentBefore = peakResidentKiB();
  long residentGrowth = 0;
  for (int i = 0; i < runs; ++i) {
    clientTimes.push_back(clientRun(client, url, clientFile, size));
    // RUSAGE_SELF leaves out the curl child process, so its memory does not count here.
    residentGrowth = std::max(residentGrowth, peakResidentKiB() - residentBefore);
    curlTimes.push_back(curlRun(url, curlFile));
    std::printf("run %d: client %.0f MB/s, curl -o %.0f MB/s\n", i + 1, mb / clientTimes.back(),
                mb / curlTimes.back());
  }
  std::filesystem::remove(clientFile);
  std::filesystem::remove(curlFile);

  std::printf("%llu MiB, %d runs, chunks of %zu bytes\n", static_cast<unsigned long long>(mib),
              runs, kChunkSize);
  std::printf("client  median %.0f MB/s (%.2f s)\n", mb / median(clientTimes), median(clientTimes));
  std::printf("curl -o median %.0f MB/s (%.2f s)\n", mb / median(curlTimes), median(curlTimes));
  std::printf("client resident memory growth at peak: %.1f MiB\n",
              static_cast<double>(residentGrowth) / 1024.0);
  return 0;
}
