/*
 * Gives network tests a local HTTP peer that they steer through two pipes, with commands going to
 * the child's input and one-line replies coming from its output. The constructor blocks until the
 * child has named its ports, from which `origin` and `url` then build addresses. `log` and
 * `clearLog` each send a command and take the next line as its reply, so calls from two threads
 * could swap replies. `bodyPattern` computes the expected bytes without asking the server.
 */
#pragma once
// Runs tests/net/fault_server.py as a child process: reads its ports, asks it for the log
// of the requests it received, and ends it on destruction. One thread at a time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvx::test {

// A CA (ca.pem) and a server certificate for "localhost" only (server.pem, server.key) in
// `dir`, made with the openssl command. False when that failed.
inline bool makeLocalhostCertificates(const std::string& dir) {
  // The steps are joined by &&, so the first failure stops the rest and decides the result. `dir`
  // must exist already and must not contain a single quote, which would end the quoting.
  const std::string script =
      "cd '" + dir +
      "' && printf 'subjectAltName=DNS:localhost\\n' > san.ext && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj '/CN=KVX Test CA' && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
      "-subj '/CN=localhost' && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
      "-out server.pem -days 2 -extfile san.ext";
  return std::system(("(" + script + ") > /dev/null 2>&1").c_str()) == 0;
}

class FaultServer {
 public:
  // `script`: the path of fault_server.py; `args`: its options (--tls CERT KEY, ...).
  explicit FaultServer(const std::string& script, std::vector<std::string> args = {}) {
    int toChild[2];
    int fromChild[2];
    // Without O_CLOEXEC the child would inherit the parent's end of its own input pipe and never
    // see it close. The copies made by adddup2 as descriptors 0 and 1 do stay open in the child.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make pipes for the test server");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // The pointers refer to the strings in `argv`, which must not change until the spawn is done.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // With the parent's copy of the write end closed, a read from `out_` reports the end as soon
    // as the child is gone.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (spawned != 0) throw std::runtime_error("cannot start python3 for the test server");

    std::istringstream line(readLine());
    std::string word;
    line >> word;
    if (word != "ports") throw std::runtime_error("the test server did not start");
    // A line "ports 4001 4002" makes 4001 listener 0 and 4002 listener 1.
    for (int port; line >> port;) ports_.push_back(port);
  }

  ~FaultServer() {
    close(in_);  // the server ends when its input closes
    // Waits up to 50 times 20 ms, about a second, before the child is killed. Either way waitpid
    // collects it, so no zombie remains.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port(std::size_t listener = 0) const { return ports_.at(listener); }

  std::string origin(std::size_t listener = 0, const std::string& scheme = "http",
                     const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port(listener));
  }

  std::string url(const std::string& target, std::size_t listener = 0) const {
    return origin(listener) + target;
  }

  // Every request received since the last clearLog(), in arrival order.
  nlohmann::json log() {
    command("log");
    const std::string reply = readLine();
    if (reply.rfind("log ", 0) != 0) throw std::runtime_error("bad reply from the test server");
    return nlohmann::json::parse(reply.substr(4));
  }

  void clearLog() {
    command("clear");
    if (readLine() != "cleared") throw std::runtime_error("bad reply from the test server");
  }

 private:
  void command(const std::string& text) {
    const std::string line = text + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("cannot write to the test server");
  }

  // The 10 s cover the whole line, however many reads it takes. Bytes behind the newline stay in
  // `buffer_` for the next call, which looks there before it polls.
  std::string readLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        throw std::runtime_error("the test server did not answer");
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the test server has ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<int> ports_;
};

// The bytes of the server's /body route: byte i is i % 251.
inline std::string bodyPattern(std::size_t size) {
  std::string bytes(size, '\0');
  // 251 is prime and divides no power of two, so a piece stored at a wrong block offset shows:
  // byte 0 is 0, but byte 4096 is 80.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace kvx::test
