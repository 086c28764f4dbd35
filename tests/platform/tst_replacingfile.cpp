// Files written whole or not at all, in the folder of their path: what stands at the path is
// replaced, a link included, and the system's reason is told when the disk refuses.

#include "platform/ReplacingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

using platform::PathKind;
using platform::ReplacingFile;

namespace {

// Runs ReplacingFile on real temporary folders, then judges the result from outside by contents,
// permission bits and a listing of the folder that would show any leftover. Two tests depend on a
// second process: as root, the permission test reruns itself under another user, and the full-disk
// test starts this executable again inside unshare, where main branches off before QTest sees the
// arguments. The parents read the children's printed text, so what is printed and what is matched
// must change together.
constexpr const char* kFullDiskChild = "--full-disk-child";

// A file that can't be opened gives the same empty array as an empty file, so a test that must
// tell them apart also checks existence.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY or QCOMPARE returns from this helper only: the failure is recorded, but the
// calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// lstat looks at the path itself, not at a link's target. A failed call gives 0, which matches
// none of the modes expected here.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Success rests on create() and commit() alone. The reason is fetched while the file object still
// exists, and error stays untouched on success.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr) {
    ReplacingFile file(path);
    if (!file.create()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    file.write(bytes);
    const bool done = file.commit();
    if (!done && error) {
        *error = file.errorString();
    }
    return done;
}

// In a small file system of its own (a child in a mount namespace): fills it, then writes a
// file bigger than what is left, and prints the reason.
int runFullDiskChild(const QString& folder) {
    QProcess mount;
    // The file system holds 64k, or 65536 bytes, while the file written below has 200 * 1024 =
    // 204800, so it can't fit.
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder});
    if (!mount.waitForFinished() || mount.exitCode() != 0) {
        // The parent looks for "skip" at the very start of the output, and the exit code stays 0
        // because a missing tmpfs is no failure.
        std::cout << "skip: no tmpfs: " << mount.readAllStandardError().toStdString() << std::endl;
        return 0;
    }
    QString error;
    const bool written = write(QDir(folder).filePath(QStringLiteral("big.csv")),
                               QByteArray(200 * 1024, 'x'), &error);
    std::cout << (written ? "written" : "refused") << ": " << error.toStdString() << std::endl;
    // Hidden entries are listed too, so a leftover with a leading dot would show. An empty folder
    // prints "left: " and a line end, which the parent matches.
    std::cout << "left: "
              << QDir(folder)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .join(QLatin1Char(' '))
                     .toStdString()
              << std::endl;
    return 0;
}

}  // namespace

class TestReplacingFile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void whatStandsAtThePathIsReplaced_data();
    void whatStandsAtThePathIsReplaced();
    void aFileThatMayNotBeWrittenIsLeftAsItIs();
    void cancelledLeavesNothing();
    void aFullDiskIsNamed();
};

void TestReplacingFile::whatStandsAtThePathIsReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file in another folder") << "link";
    QTest::newRow("a link to nowhere in another folder") << "dangling link";
}

void TestReplacingFile::whatStandsAtThePathIsReplaced() {
    QFETCH(QString, kind);
    QTemporaryDir here;
    QTemporaryDir elsewhere;
    const QString path = here.filePath(QStringLiteral("state.json"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    if (kind == QLatin1String("file")) {
        writeBytes(path, "old\n");
        // 0640 differs from the 0644 a new file gets under the umask set below (0666 less 022), so
        // kept permissions can be told from default ones.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    } else if (kind == QLatin1String("link")) {
        writeBytes(victim, "kept\n");
        QVERIFY(QFile::link(victim, path));
    } else if (kind == QLatin1String("dangling link")) {
        // The victim is never created in this case, so a write that followed the link would bring
        // it into being and fail the existence check below.
        QVERIFY(QFile::link(victim, path));
    }
    // The umask belongs to the whole process. It is fixed for the write and put back before the
    // first check, since a failing check returns at once.
    const mode_t umask = ::umask(022);
    QString error;
    const bool written = write(path, "new\n", &error);
    ::umask(umask);
    QVERIFY2(written, qPrintable(error));
    // Checked apart from the contents, because reading through a surviving link could give the
    // same bytes.
    QCOMPARE(platform::pathKind(path), PathKind::RegularFile);
    QCOMPARE(bytesOf(path), QByteArray("new\n"));
    // A file replaced keeps its permissions; a new one gets rw-rw-rw- less the umask.
    QCOMPARE(modeOf(path), kind == QLatin1String("file") ? mode_t(0640) : mode_t(0644));
    QCOMPARE(bytesOf(victim), kind == QLatin1String("link") ? QByteArray("kept\n") : QByteArray());
    QCOMPARE(QFileInfo::exists(victim), kind == QLatin1String("link"));
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("state.json")});
}

void TestReplacingFile::aFileThatMayNotBeWrittenIsLeftAsItIs() {
    if (::geteuid() == 0) {
        // Root may write any file: the check runs again as the unprivileged user nobody.
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
            QSKIP("root may write any file, and there is no setpriv to run as another user");
        }
        QProcess child;
        // Only this one test is named for the child, whose effective user is no longer root, so it
        // passes by this branch and does not start another child.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("aFileThatMayNotBeWrittenIsLeftAsItIs")});
        QVERIFY(child.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
        // The PASS line is required as well, because a skipped test also ends with exit code 0.
        QVERIFY2(
            child.exitCode() == 0 && said.contains(QStringLiteral("PASS   : TestReplacingFile::"
                                                                  "aFileThatMayNotBeWrittenIs"
                                                                  "LeftAsItIs")),
            qPrintable(said + QString::fromLocal8Bit(child.readAllStandardError())));
        return;
    }
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("kept.csv"));
    writeBytes(path, "kept\n");
    // Only the file is read-only. Its folder stays writable, so a plain rename over it would
    // succeed: the refusal has to come from the file's own permissions.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    QString error;
    QVERIFY(!write(path, "new\n", &error));
    QVERIFY2(error.contains(QStringLiteral("Permission denied")), qPrintable(error));
    QCOMPARE(bytesOf(path), QByteArray("kept\n"));
}

void TestReplacingFile::cancelledLeavesNothing() {
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("marks.csv"));
    writeBytes(path, "kept\n");
    {
        // The inner block ends the object's life before the checks, so they see the folder after
        // its destructor has run.
        ReplacingFile file(path);
        QVERIFY(file.create());
        file.write("half");
        // Gone without commit().
    }
    QCOMPARE(bytesOf(path), QByteArray("kept\n"));
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("marks.csv")});
}

void TestReplacingFile::aFullDiskIsNamed() {
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        QSKIP("No unshare to make a small file system with.");
    }
    QTemporaryDir temp;
    QProcess child;
    // -r maps the user to root in a new user namespace, which lets the child mount without real
    // privileges; -m keeps that mount out of the parent's view.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(),
                 QLatin1String(kFullDiskChild), temp.path()});
    QVERIFY(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    // This comes before the checks, so a system that forbids the namespaces or the mount skips the
    // test instead of failing it.
    if (child.exitCode() != 0 || said.startsWith(QLatin1String("skip"))) {
        QSKIP(qPrintable(QStringLiteral("No small file system here: ") + said +
                         QString::fromLocal8Bit(child.readAllStandardError())));
    }
    // The line end is part of the match, so nothing may follow the system's reason.
    QVERIFY2(said.startsWith(QStringLiteral("refused: No space left on device\n")),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("left: \n")), qPrintable(said));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The count is tested first, so argv[1] and argv[2] are read only when both exist; other
    // arguments go on to QTest.
    if (argc == 3 && std::strcmp(argv[1], kFullDiskChild) == 0) {
        return runFullDiskChild(QString::fromLocal8Bit(argv[2]));
    }
    TestReplacingFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replacingfile.moc"
