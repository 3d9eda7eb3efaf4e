// Where the single-copy mark goes when the runtime folder is not the user's alone: a folder of
// the program's own in the cache, made private only when it is one.
#include "framework/platform/single_instance_mark.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/scoped_environment.h"

namespace orvandel {
namespace {

// Used both as the name of the cache folder and as the stem of the mark's name.
constexpr char kIdentifier[] = "app.orvandel.mark-test";

// Keeps only the permission bits; 07777 drops the file-type bits. A failed stat is reported, yet
// the function still returns, giving 0 from the zeroed struct.
mode_t mode_of(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// lstat does not follow the link, so this sees the link itself, a dangling one included.
bool is_link(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Makes an empty file. An ASSERT in a void helper leaves only the helper, not the test.
void write_file(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(InstanceMark, TheCacheFolderIsMadePrivateOnlyWhenItIsAFolderNotALink) {
    struct Case {
        std::string what;
        // Puts something under the mark's folder name; `other` is a folder of this user's.
        std::function<void(const QString& place, const QString& other)> arrange;
        bool used;
    };
    // Only a missing entry or a real folder, even one open at 0755, is used. A link, whether to
    // this user's folder or to nothing, must make instance_mark return nothing.
    const std::vector<Case> cases = {
        {"nothing", [](const QString&, const QString&) {}, true},
        {"a folder open to others",
         [](const QString& place, const QString&) {
             ASSERT_TRUE(QDir().mkpath(place));
             ASSERT_EQ(::chmod(QFile::encodeName(place).constData(), 0755), 0);
         },
         true},
        {"a link to a folder",
         [](const QString& place, const QString& other) { ASSERT_TRUE(QFile::link(other, place)); }, false},
        {"a dangling link",
         [](const QString& place, const QString& other) {
             ASSERT_TRUE(QFile::link(other + QStringLiteral("/gone"), place));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // Neither the runtime folder nor the toolkit's fallback for it can be a folder.
        write_file(root.filePath(QStringLiteral("runtime")));
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("tmp")));
        const passwd* account = ::getpwuid(::geteuid());
        ASSERT_NE(account, nullptr);
        // The fallback lives in the temporary folder as "runtime-<login name>", so the name is
        // taken from the account of the effective user.
        write_file(root.filePath(QStringLiteral("tmp/runtime-") + QString::fromLocal8Bit(account->pw_name)));
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
        // These settings last for one case; a new root is made for each case.
        ScopedEnvironment temporary("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
        ScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("cache")));
        const QString other = root.filePath(QStringLiteral("documents"));
        ASSERT_TRUE(QDir().mkpath(other));
        // `other` is set to 0755, so a chmod that followed a link would show as a changed mode in
        // the check below.
        ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0755), 0);
        const QString place = root.filePath(QStringLiteral("cache/") + QString::fromLatin1(kIdentifier));
        c.arrange(place, other);

        const std::optional<InstanceMark> mark = instance_mark(kIdentifier);

        EXPECT_EQ(mode_of(other), 0755u) << "the folder a link points to keeps its mode";
        if (c.used) {
            ASSERT_TRUE(mark.has_value());
            // When used, the mark is "<place>/<identifier>.instance", and `place` is a real folder
            // at 0700.
            EXPECT_EQ(mark->server_name,
                      place + QStringLiteral("/") + QString::fromLatin1(kIdentifier) + QStringLiteral(".instance"));
            EXPECT_FALSE(is_link(place));
            EXPECT_EQ(mode_of(place), 0700u);
        } else {
            EXPECT_FALSE(mark.has_value());
            EXPECT_TRUE(is_link(place)) << "a link is left as it was";
        }
    }
}

}  // namespace
}  // namespace orvandel
