// Registry providers of the operating-system collectors, on fixture folders.
#include "platform/osregistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fsroot.h"
#include "platform/registry.h"
#include "scoped_env.h"
#include "test_support.h"

namespace platform {
namespace {

using platform::testing::TempDir;

using platform::testing::ScopedEnv;

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

std::string Value(HKEY root, const std::string& key, const std::string& name) {
  TRegistry r(KEY_READ);
  r.SetRootKey(root);
  if (!r.OpenKeyReadOnly(key)) return "<no key>";
  RegValue v;
  if (!r.ReadRawValue(name, &v)) return "<no value>";
  return v.type == REG_DWORD ? std::to_string(v.data[0]) : v.AsText();
}

// A user with a mail and a web client in mimeapps.list and the desktop files of them.
struct XdgFixture {
  XdgFixture()
      : config("XDG_CONFIG_HOME", dir.path() + "/config"),
        config_dirs("XDG_CONFIG_DIRS", dir.path() + "/nonexistent"),
        data("XDG_DATA_HOME", dir.path() + "/data"),
        data_dirs("XDG_DATA_DIRS", dir.path() + "/share"),
        path("PATH", dir.path() + "/bin"),
        http("http_proxy", "http://alice:s3cret@proxy.example:3128/"),
        https("https_proxy", ""),
        https_upper("HTTPS_PROXY", "bob:pw@secure.example:8443"),
        ftp("ftp_proxy", ""),
        ftp_upper("FTP_PROXY", ""),
        http_upper("HTTP_PROXY", "") {
    Write(dir.path() + "/config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
          "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop;chromium.desktop;\n");
    Write(dir.path() + "/share/applications/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
    Write(dir.path() + "/data/applications/firefox-esr.desktop",
          "[Desktop Entry]\nName=Firefox ESR\nName[de]=Firefox ESR (de)\nExec=firefox-esr %u\n");
    Write(dir.path() + "/share/applications/thunderbird.desktop",
          "[Desktop Entry]\nName=Thunderbird\nExec=/opt/tb/thunderbird %u\n");
    Write(dir.path() + "/bin/firefox-esr", "#!/bin/sh\n");
    chmod((dir.path() + "/bin/firefox-esr").c_str(), 0755);
    AddRegistryProvider(provider);
  }
  ~XdgFixture() { RemoveRegistryProvider(provider); }
  TempDir dir;
  ScopedRegistryFixture reg{"", ScopedRegistryFixture::From::kText};
  ScopedEnv config, config_dirs, data, data_dirs, path, http, https, https_upper, ftp, ftp_upper,
      http_upper;
  std::shared_ptr<RegistryProvider> provider = MakeInternetSettingsProvider();
};

TEST(InternetSettingsProvider, SchemeHandlersAndProxiesAsTheKeysWindowsHas) {
  XdgFixture f;
  const std::string assoc = "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
  EXPECT_EQ("firefox-esr.desktop", Value(HKEY_CURRENT_USER, assoc + "http\\UserChoice", "ProgId"));
  EXPECT_EQ("thunderbird.desktop", Value(HKEY_CURRENT_USER, assoc + "mailto\\UserChoice", "ProgId"));
  EXPECT_EQ("Firefox ESR", Value(HKEY_CLASSES_ROOT, "firefox-esr.desktop\\Application", "AppUserModelID"));
  EXPECT_EQ(f.dir.path() + "/bin/firefox-esr",
            Value(HKEY_CLASSES_ROOT, "firefox-esr.desktop\\shell\\open\\command", ""));
  EXPECT_EQ("/opt/tb/thunderbird", Value(HKEY_CLASSES_ROOT, "thunderbird.desktop\\shell\\open\\command", ""));
  const std::string inet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  EXPECT_EQ("1", Value(HKEY_CURRENT_USER, inet, "ProxyEnable"));
  EXPECT_EQ("http=proxy.example:3128;https=secure.example:8443", Value(HKEY_CURRENT_USER, inet, "ProxyServer"));
  EXPECT_EQ("<no key>", Value(HKEY_CLASSES_ROOT, "chromium.desktop\\Application", "AppUserModelID"));
}

TEST(InternetSettingsProvider, NothingConfiguredGivesNoKeys) {
  TempDir dir;
  ScopedRegistryFixture reg{"", ScopedRegistryFixture::From::kText};
  ScopedEnv a("XDG_CONFIG_HOME", dir.path()), b("XDG_CONFIG_DIRS", dir.path()),
      c("XDG_DATA_HOME", dir.path()), d("XDG_DATA_DIRS", dir.path()), e("http_proxy", ""),
      g("HTTP_PROXY", ""), h("https_proxy", ""), i("HTTPS_PROXY", ""), j("ftp_proxy", ""),
      k("FTP_PROXY", "");
  auto p = MakeInternetSettingsProvider();
  AddRegistryProvider(p);
  EXPECT_EQ("<no key>", Value(HKEY_CURRENT_USER,
                              "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
                              "ProgId"));
  EXPECT_EQ("<no key>", Value(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                              "ProxyServer"));
  RemoveRegistryProvider(p);
}

TEST(MachineGuidProvider, MachineIdOfTheFixtureRoot) {
  TempDir dir;
  Write(dir.path() + "/etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  ScopedFsRoot root(dir.path());
  ScopedRegistryFixture reg{"", ScopedRegistryFixture::From::kText};
  auto p = MakeMachineGuidProvider();
  AddRegistryProvider(p);
  EXPECT_EQ("3d1219c7c4c5404aaa1f6d2a48adfda4",
            Value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"));
  std::filesystem::remove(dir.path() + "/etc/machine-id");
  EXPECT_EQ("<no key>", Value(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"));
  RemoveRegistryProvider(p);
}

TEST(StripUrlUserInfo, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:pw@host:8080/path", "http://host:8080/path"},
      {"postgres://admin:secret@db.example/inv?x=1", "postgres://db.example/inv?x=1"},
      {"https://host/a@b", "https://host/a@b"},  // "@" in the path is no user info
      {"a=http://u@x,b=ftp://v:w@y", "a=http://x,b=ftp://y"},
      {"mail me@example.com", "mail me@example.com"},
      {"://@", "://"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, StripUrlUserInfo(in)) << in;
}

TEST(DialupConnections, CountsPppInterfacesThatAreUp) {
  TempDir dir;
  Write(dir.path() + "/sys/class/net/ppp0/flags", "0x1091\n");
  Write(dir.path() + "/sys/class/net/ppp1/flags", "0x1090\n");
  Write(dir.path() + "/sys/class/net/eth0/flags", "0x1003\n");
  ScopedFsRoot root(dir.path());
  EXPECT_EQ(1, DialupConnectionCount());
}

}  // namespace
}  // namespace platform
