// Version rules, the descriptor, and checks against the stand-in update server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "UpdateSim.h"
#include "client/update/UpdateCheck.h"
#include "tests/support/TestSupport.h"

namespace {

struct VersionCase {
  const char* local;
  const char* published;
  int code;
};

TEST(UpdateVersions, CompareNumericallyPartByPart) {
  const VersionCase cases[] = {
      {"1.0.0.0", "1.0.0.0", kUpdateSameVersion},
      {"1.0.0.5", "1.0.0.3", kUpdateNoAnswer},   // the local release is newer
      {"9.0.0.0", "10.0.0.0", kUpdateNewMajor},  // 10 > 9 as numbers
      {"2.0.0.0", "3.0.0.0", kUpdateNewMajor},
      {"1.0.0.3", "1.0.0.5", kUpdateNewerRelease},
      {"1.9.0.0", "1.10.0.0", kUpdateNewerRelease},
      {"3.0.0.0", "2.9.9.9", kUpdateNoAnswer},
      {"1.0", "1.0.0.0", kUpdateSameVersion},  // missing parts count as 0
      {"1.0.0.1", "1.0", kUpdateNoAnswer},
      {"01.0.0.0", "1.0.0.0", kUpdateSameVersion},
      {"", "1.0.0.0", kUpdateNoAnswer},
      {"1.0.0.0", "", kUpdateNoAnswer},
      {"1.0.0.0", "1.0.x.0", kUpdateNoAnswer},
      {"1.0.0.0", "1..0.0", kUpdateNoAnswer},
      {"1.0.0.0", "2.0.0.0 ", kUpdateNoAnswer},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(c.local, c.published), c.code) << c.local << " vs " << c.published;
}

TEST(UpdateDescriptor, FirstMainVersionInDocumentOrder) {
  orvtest::TempDir dir;
  struct {
    const char* xml;
    const char* version;
  } cases[] = {
      {"<Main_Version Version=\"2.1.0.0\"/>", "2.1.0.0"},  // the root itself
      {"<a><b><Main_Version Version=\"3.0\"/></b><Main_Version Version=\"4.0\"/></a>", "3.0"},
      {"<a><Other Version=\"5.0\"/></a>", ""},                                        // no element
      {"<a><Main_Version Release=\"5.0\"/><Main_Version Version=\"6.0\"/></a>", ""},  // first wins
      {"<a><Main_Version Version=\"7.0\"></a>", ""},  // does not parse
      {"<a/><Main_Version Version=\"8.0\"/>", ""},    // beside the root, not below it
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string file = dir.File("AutoUpdater.xml");
    orvtest::WriteFile(file, c.xml);
    EXPECT_EQ(ReadPublishedVersion(file), c.version) << c.xml;
  }
  EXPECT_EQ(ReadPublishedVersion(dir.File("missing.xml")), "");

  // Hostile descriptors: nested past the stack, or larger than any descriptor, are refused
  // before they are parsed.
  std::string deep = "<Main_Version Version=\"9.0.0.0\">";
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  orvtest::WriteFile(dir.File("deep.xml"), deep);
  EXPECT_EQ(ReadPublishedVersion(dir.File("deep.xml")), "");
  orvtest::WriteFile(dir.File("big.xml"),
                     "<Main_Version Version=\"9.0.0.0\"/><!--" + std::string(2 << 20, 'x') + "-->");
  EXPECT_EQ(ReadPublishedVersion(dir.File("big.xml")), "");
}

class UpdateServerCheck : public ::testing::Test {
 protected:
  void SetHost(const std::string& host) { setenv("ORVANTA_HOST_UPDATE", host.c_str(), 1); }
  void TearDown() override { unsetenv("ORVANTA_HOST_UPDATE"); }
  orvtest::TempDir m_dir;
};

TEST_F(UpdateServerCheck, EndpointCarriesFixedUserPathAndConfiguredPort) {
  SetHost("127.0.0.1:2121");
  EXPECT_EQ(UpdateEndpointUrl(),
            "ftp://root:413597kqa@127.0.0.1:2121/var/www/html/downloads/Orvanta_update/");
}

TEST_F(UpdateServerCheck, PublishedVersionsGiveTheirCodes) {
  UpdateSim sim("1.0.0.0");
  ASSERT_FALSE(sim.Host().empty());
  SetHost(sim.Host());
  std::string descriptor = m_dir.File("AutoUpdater.xml");
  UpdateCheckResult same = CheckForUpdateDetailed(descriptor);
  EXPECT_EQ(same.code, kUpdateSameVersion);
  EXPECT_EQ(same.publishedVersion, "1.0.0.0");
  EXPECT_FALSE(same.localVersion.empty());

  // A new release is published while the client runs; the local file is overwritten.
  orvtest::WriteFile(sim.Folder() + "/AutoUpdater/AutoUpdater.xml",
                     "<AutoUpdater><Main_Version Version=\"10.0.0.0\"/></AutoUpdater>");
  UpdateCheckResult major = CheckForUpdateDetailed(descriptor);
  EXPECT_EQ(major.code, kUpdateNewMajor);
  EXPECT_EQ(major.publishedVersion, "10.0.0.0");
  EXPECT_NE(orvtest::ReadFile(descriptor).find("10.0.0.0"), std::string::npos);

  orvtest::WriteFile(sim.Folder() + "/AutoUpdater/AutoUpdater.xml",
                     "<AutoUpdater><Main_Version Build=\"3\"/></AutoUpdater>");
  UpdateCheckResult noVersion = CheckForUpdateDetailed(descriptor);
  EXPECT_EQ(noVersion.code, kUpdateNoAnswer);
  EXPECT_EQ(noVersion.publishedVersion, "");
}

TEST_F(UpdateServerCheck, SimultaneousChecksIntoOneFileAllGetTheAnswer) {
  // The worker, the diagnosis and orvanta-cli fetch into the same descriptor file.
  UpdateSim sim("3.1.0.0");
  ASSERT_FALSE(sim.Host().empty());
  SetHost(sim.Host());
  std::string descriptor = m_dir.File("AutoUpdater.xml");
  std::vector<std::string> published(12);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < published.size(); i += 4)
        published[i] = CheckForUpdateDetailed(descriptor).publishedVersion;
    });
  for (auto& thread : threads) thread.join();
  for (const auto& version : published) EXPECT_EQ(version, "3.1.0.0");
  // Nothing but the descriptor is left behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
    EXPECT_EQ(entry.path().filename(), "AutoUpdater.xml");
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(UpdateServerCheck, MissingDescriptorOrServerAnswersNoAnswer) {
  UpdateSim sim("2.0.0.0");
  ASSERT_FALSE(sim.Host().empty());
  SetHost(sim.Host());
  std::string descriptor = m_dir.File("AutoUpdater.xml");
  orvtest::WriteFile(descriptor, "<Main_Version Version=\"9.9.9.9\"/>");
  std::remove((sim.Folder() + "/AutoUpdater/AutoUpdater.xml").c_str());
  // A stale local descriptor is not taken for an answer.
  EXPECT_EQ(CheckForUpdateDetailed(descriptor).code, kUpdateNoAnswer);
  EXPECT_NE(orvtest::ReadFile(descriptor).find("9.9.9.9"), std::string::npos);

  SetHost("127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
  UpdateCheckResult unreachable = CheckForUpdateDetailed(descriptor);
  EXPECT_EQ(unreachable.code, kUpdateNoAnswer);
  EXPECT_EQ(unreachable.publishedVersion, "");
}

}  // namespace
