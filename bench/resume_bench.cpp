// Resumed downloads: a 256 MiB body from the loopback fault server through a proxy of
// this benchmark's own that cuts every connection after 16 MiB of answer, fetched the
// way saveObject fetches (the core's resuming GET into a partial file, with its real
// waits), against `curl -C -` run again after each cut through the same proxy. Reports
// whether the file is byte-exact and how many bytes the server sent for it. The cut is
// a close towards the client; with "reset" a TCP reset, which also throws away what the
// client's socket had received and not yet read.
//
// Usage (from the build folder): bench/resume_bench [MiB (256)] [MiB between cuts (16)]
//   [directory (the current one)] [close|reset (close)]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/curl/curl_http_client.h"
#include "downloads/resuming_get.h"
#include "tests/net/fault_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Forwards each connection to the server and resets it (both sides) once `cutAfter`
// bytes of the server's answer have gone through. Counts every byte the server sent.
class CuttingProxy {
 public:
  CuttingProxy(int serverPort, std::uint64_t cutAfter, bool hard)
      : serverPort_(serverPort), cutAfter_(cutAfter), hard_(hard) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("proxy");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~CuttingProxy() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (auto& t : connections_) t.join();
  }

  int port() const { return port_; }
  std::uint64_t serverBytes() const { return serverBytes_.load(); }
  int connections() const { return accepted_.load(); }
  void reset() {
    serverBytes_ = 0;
    accepted_ = 0;
  }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      ++accepted_;
      connections_.emplace_back([this, client] { carry(client); });
    }
  }

  static void resetSocket(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
  }

  void carry(int client) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(server);
      close(client);
      return;
    }
    std::vector<char> buffer(65536);
    std::uint64_t answered = 0;
    pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stopping_ && answered < cutAfter_) {
      if (poll(both, 2, 200) <= 0) continue;
      if (both[0].revents) {
        const ssize_t n = read(client, buffer.data(), buffer.size());
        if (n <= 0 || write(server, buffer.data(), static_cast<std::size_t>(n)) != n) break;
      }
      if (both[1].revents) {
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cutAfter_ - answered));
        const ssize_t n = read(server, buffer.data(), room);
        if (n <= 0) break;
        serverBytes_ += static_cast<std::uint64_t>(n);
        answered += static_cast<std::uint64_t>(n);
        if (write(client, buffer.data(), static_cast<std::size_t>(n)) != n) break;
      }
    }
    if (hard_) {
      resetSocket(client);
    } else {
      shutdown(client, SHUT_WR);
      close(client);
    }
    resetSocket(server);
  }

  int serverPort_;
  std::uint64_t cutAfter_;
  bool hard_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> serverBytes_{0};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // the acceptor's only
};

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool byteExact(const std::filesystem::path& path, std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::uint64_t position = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<std::uint64_t>(in.gcount());
    for (std::uint64_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(chunk[i]) != (position + i) % 251) return false;
    position += n;
  }
  return position == size;
}

void report(const char* who, bool exact, std::uint64_t sent, std::uint64_t size, int connections,
            double taken) {
  std::printf("%-22s %s, server sent %.1f MiB = %.4f x the file, %d connections, %.1f s\n", who,
              exact ? "byte-exact" : "NOT byte-exact", static_cast<double>(sent) / (1 << 20),
              static_cast<double>(sent) / static_cast<double>(size), connections, taken);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const std::uint64_t cutMib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16;
  const std::filesystem::path dir = argc > 3 ? argv[3] : std::filesystem::current_path();
  const bool hard = argc > 4 && std::string(argv[4]) == "reset";
  const std::uint64_t size = mib << 20;

  const auto script =
      std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "net" / "fault_server.py";
  kvx::test::FaultServer server(script.string(), {"--listeners", "1", "--lifetime", "3600"});
  CuttingProxy proxy(server.port(), cutMib << 20, hard);
  const std::string url = "http://127.0.0.1:" + std::to_string(proxy.port()) +
                          "/body?ranges=1&etag=bench&size=" + std::to_string(size);
  std::printf("%llu MiB, the connection %s after every %llu MiB of answer\n",
              static_cast<unsigned long long>(mib), hard ? "reset" : "closed",
              static_cast<unsigned long long>(cutMib));

  // The program's way, with its real waits between tries.
  {
    const auto chosen = dir / "resume_bench.client.bin";
    kvx::CurlHttpClient client;
    kvx::RunningTransfers transfers;
    kvx::ResumePolicy policy;
    kvx::HttpRequest request;
    request.url = url;
    std::optional<kvx::PartialFile> file;
    struct CountTries : kvx::ResumeObserver {
      int tries = 1;
      void reconnecting() override { ++tries; }
    } observer;
    const auto start = Clock::now();
    try {
      kvx::fetchResuming(client, transfers, policy, request, chosen.string(), file, observer);
      file->commit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the download failed: %s\n", e.what());
      return 1;
    }
    const double taken = seconds(start);
    report("resuming GET (client)", byteExact(chosen, size), proxy.serverBytes(), size,
           proxy.connections(), taken);
    std::filesystem::remove(chosen);
  }

  // The reference: curl run again after each cut, going on from the file's size.
  {
    proxy.reset();
    const auto chosen = dir / "resume_bench.curl.bin";
    std::filesystem::remove(chosen);
    const std::string command =
        "curl -sS --fail -C - -o '" + chosen.string() + "' '" + url + "' 2>/dev/null";
    const auto start = Clock::now();
    int status = 1;
    for (int run = 0; run < 100 && status != 0; ++run) status = std::system(command.c_str());
    const double taken = seconds(start);
    report(status == 0 ? "curl -C - (rerun)" : "curl -C - (failed)", byteExact(chosen, size),
           proxy.serverBytes(), size, proxy.connections(), taken);
    std::filesystem::remove(chosen);
  }
  return 0;
}
