#pragma once

// Shared pieces of the asset tests: files, the generator's truth, a
// loopback HTTP server with range requests, protoc decoding.

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kor_test/shell.h"

namespace zetrender {
namespace testing_support {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline nlohmann::json Truth(const std::string& path) {
  std::ifstream in(path + ".truth.json");
  return nlohmann::json::parse(in);
}

// The path a test's environment names, "" without it.
inline std::string Fixture(const char* variable) {
  const char* path = std::getenv(variable);
  return path ? path : "";
}

// What a shell command writes to its standard output.
inline std::string CommandOutput(const std::string& command) { return kor_test::Shell(command); }

inline std::string TempPath(const std::string& name) {
  return "/tmp/zetrender_asset_" + std::to_string(::getpid()) + "_" + name;
}

// Serves files under their base names from 127.0.0.1, answering ranges.
class FileServer {
 public:
  FileServer() {
    server_.Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      size_t first = 0;
      auto fail = failAt_.find(name);
      if (fail != failAt_.end() && std::sscanf(req.get_header_value("Range").c_str(), "bytes=%zu-", &first) == 1 &&
          first == fail->second) {
        res.status = 500;
        return;
      }
      const std::vector<uint8_t>* body = &it->second;
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(reinterpret_cast<const char*>(body->data()) + offset, length);
                                 return true;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FileServer() {
    server_.stop();
    thread_.join();
  }
  // Call before any request.
  // `failAt`: range requests starting at this offset get a server error.
  std::string Serve(const std::string& name, std::vector<uint8_t> bytes, size_t failAt = SIZE_MAX) {
    files_[name] = std::move(bytes);
    if (failAt != SIZE_MAX) failAt_[name] = failAt;
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  httplib::Server server_;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<std::string, size_t> failAt_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
}  // namespace zetrender

