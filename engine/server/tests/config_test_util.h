// What the configuration tests share: a temporary folder with "Server.scf", file bytes, and
// a configuration loaded from it with fast hashes and its log kept.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/varnexsv_config.h"

namespace varnex {

using Bytes = std::vector<std::uint8_t>;

// A file that is missing or cannot be opened gives an empty result rather than an error, so
// callers cannot tell it from an empty file.
inline Bytes ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ConfigFixture : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into tmpl, which therefore has to be a writable array and not a
  // pointer to a literal.
  void SetUp() override {
    char tmpl[] = "/tmp/varnexsv_config_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "Server.scf";
    backup_ = dir_ / "Server.scb";
  }
  void TearDown() override {
    // The logger writes to log_, which is declared after config_ and so would be destroyed before
    // it. Ending the configuration here avoids that order, and comes before its folder goes.
    config_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A new configuration on file_ (administrator password "Admin-Pass"); ReadFromFile's result,
  // its error in error_.
  bool Load(const std::string& password = "Config-Pass") {
    config_.reset();
    config_ = std::make_unique<TVARNEXFileServerConfiguration>(
        engine_, [this](TLogCategory, TLogEventType, const std::string& text) { log_.push_back(text); });
    // The path, the passwords and the hash cost have to be in place before ReadFromFile, which
    // uses them.
    config_->ConfigFile = file_.string();
    config_->DefaultAdminPassword = "Admin-Pass";
    config_->HashIterations = 1000;
    config_->SetPassword(password);
    error_.clear();
    return config_->ReadFromFile(error_);
  }
  // A failed load is reported, but the test goes on with the object. The reference lasts until the
  // next Load() or Open().
  TVARNEXFileServerConfiguration& Open(const std::string& password = "Config-Pass") {
    EXPECT_TRUE(Load(password)) << error_;
    return *config_;
  }

  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  TVARNEXEngineManager engine_;
  std::filesystem::path dir_, file_, backup_;
  std::unique_ptr<TVARNEXFileServerConfiguration> config_;
  // Collects messages across loads; a test that asks about one load clears it first.
  std::vector<std::string> log_;
  std::string error_;
};

}  // namespace varnex
