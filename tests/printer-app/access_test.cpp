// The application's access rules that need no server: administrators'
// credentials, file: device URIs and the names of jobs' files.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "access.h"
#include "file_device.h"

namespace printerapp {
namespace {

// Accepts the password "right" for anyone.
bool RightPassword(const std::string &, const std::string &password, void *) {
    // Ignores the user name and the context pointer, so only the password decides this check, and
    // the cases below test the user and uid rules apart from it.
    return password == "right";
}

// The Authorization value: the "user:password" text is Base64-encoded into a 256-byte buffer by
// httpEncode64_2 and prefixed with "Basic ".
std::string Basic(const std::string &userColonPassword) {
    char encoded[256];
    httpEncode64_2(encoded, sizeof encoded, userColonPassword.c_str(),
                   static_cast<int>(userColonPassword.size()));
    return std::string("Basic ") + encoded;
}

// getpwnam returns null for an unknown user, so this is only used for "daemon", which the cases
// expect to exist.
uid_t UidOf(const char *user) { return getpwnam(user)->pw_uid; }

struct Credentials {
    const char *name;
    std::string header;  // "" for none
    uid_t serverUid;
    // The status CheckCredentials must return; HTTP_STATUS_CONTINUE means the request may go on.
    http_status_t expected;
};

class CredentialsTest : public testing::TestWithParam<Credentials> {};

// The admin group is root's group (gid 0): root is in it, daemon is not.
TEST_P(CredentialsTest, DecideAsTheSecurityModelSays) {
    const Credentials &c = GetParam();
    // An empty header stands for a request with no Authorization header and is passed as nullptr;
    // 0 is the admin group (root's group, per the comment above).
    EXPECT_EQ(CheckCredentials(c.header.empty() ? nullptr : c.header.c_str(), 0, c.serverUid,
                               RightPassword, nullptr),
              c.expected);
}

// Each case's name becomes its test name. With server uid 12345, daemon is refused as a
// non-member; the same daemon login passes when the server runs as daemon's uid.
INSTANTIATE_TEST_SUITE_P(
    Requests, CredentialsTest,
    testing::Values(
        Credentials{"None", "", 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"AdminGroupMember", Basic("root:right"), 12345, HTTP_STATUS_CONTINUE},
        Credentials{"WrongPassword", Basic("root:wrong"), 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"NotAnAdministrator", Basic("daemon:right"), 12345, HTTP_STATUS_FORBIDDEN},
        Credentials{"TheServersOwnUser", Basic("daemon:right"), UidOf("daemon"), HTTP_STATUS_CONTINUE},
        Credentials{"NoSuchUser", Basic("no-such-user-here:right"), 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"NoColon", Basic("rootright"), 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"EmptyUser", Basic(":right"), 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"OtherScheme", "Bearer abcdef", 12345, HTTP_STATUS_UNAUTHORIZED},
        Credentials{"Overlong", "Basic " + std::string(5000, 'A'), 12345, HTTP_STATUS_UNAUTHORIZED}),
    [](const testing::TestParamInfo<Credentials> &info) { return std::string(info.param.name); });

TEST(Access, GroupMembershipCountsSupplementaryGroups) {
    // root's primary group is root; "daemon" has no supplementary root.
    EXPECT_TRUE(UserInGroup("root", 0));
    EXPECT_FALSE(UserInGroup("daemon", 0));
    // A user who does not exist is simply not a member.
    EXPECT_FALSE(UserInGroup("no-such-user-here", 0));
}

TEST(Access, FileDevicesOnlyInTheFileDirectory) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("access-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "inner");
    // A sibling symlink, "<dir>-link", that resolves into dir; it is accepted below because its
    // target lies inside.
    std::filesystem::create_directory_symlink(dir, dir.string() + "-link");
    AccessPolicy policy;
    // A default policy has no file directory, so every file: URI is refused, while other schemes
    // such as socket: pass.
    EXPECT_TRUE(RefuseDeviceUri("file://" + dir.string(), policy).has_value());  // off
    EXPECT_FALSE(RefuseDeviceUri("socket://printer.example", policy).has_value());
    // Canonical, so it matches the resolved paths of the URIs that are checked, including the
    // symlink's.
    policy.fileDirectory = std::filesystem::canonical(dir).string();
    // Accepted spellings: trailing slash, a subdirectory, an upper-case scheme, the symlink, and
    // an explicit localhost host.
    for (const std::string &ok : {"file://" + dir.string(), "file://" + dir.string() + "/",
                                  "file://" + dir.string() + "/inner",
                                  "FILE://" + dir.string(), "file://" + dir.string() + "-link",
                                  "file://localhost" + dir.string()}) {
        EXPECT_FALSE(RefuseDeviceUri(ok, policy).has_value()) << ok;
    }
    // Refused: ".." climbing out, paths elsewhere, another host, a path that does not exist, and
    // "file:" with nothing after it.
    for (const std::string &refused :
         {"file://" + dir.string() + "/../", "file://" + dir.string() + "/inner/../../",
          std::string("file:///etc/passwd"), std::string("file:///tmp"),
          "file://otherhost" + dir.string(), "file://" + dir.string() + "/missing",
          std::string("file:")}) {
        const auto why = RefuseDeviceUri(refused, policy);
        ASSERT_TRUE(why.has_value()) << refused;
        // Every reason must quote the allowed directory.
        EXPECT_NE(why->find(policy.fileDirectory), std::string::npos) << *why;
    }
    // remove_all(dir) does not reach the sibling link, so the link is removed on its own.
    std::filesystem::remove(dir.string() + "-link");
    std::filesystem::remove_all(dir);
}

TEST(Access, JobFilesAreNamedAfterPrinterJobAndName) {
    EXPECT_EQ(JobFileName("inkjet", 12, "holiday.jpg"), "inkjet-12-holiday.jpg.prn");
    // Printer, job id and document name are joined by dashes, then ".prn" is added; spaces and
    // slashes become underscores, so "../../etc/passwd" cannot climb out.
    EXPECT_EQ(JobFileName("ink jet", 3, "../../etc/passwd"), "ink_jet-3-_.._.._etc_passwd.prn");
    EXPECT_EQ(JobFileName("p", 1, ""), "p-1-_.prn");
    // An empty name becomes "_", and a 500-character name is cut to 64 characters.
    EXPECT_EQ(JobFileName("p", 1, std::string(500, 'x')), "p-1-" + std::string(64, 'x') + ".prn");
}

}  // namespace
}  // namespace printerapp
