// The settings file under faults: a full disk, a file size limit, a second running copy, a lock
// left behind, and files far larger than a settings file. None of them may cost a saved value
// or be reported as success.
#include "DiskFaults.h"
#include "FifoWatchdog.h"
#include "RegFile.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "StoreFixture.h"
#include "TRegistry.h"

#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <optional>
#include <sys/resource.h>
#endif

using namespace DiskFaults;
using namespace StoreFixture;

namespace {

const QString Key = QStringLiteral("Software\\Tarvik\\ORVN");
constexpr qint64 maxFileSize = 16 * 1024 * 1024;

// A file of the program's key with the first-run values and a long text, so that it takes more
// than one page and one write buffer.
QByteArray settingsWithText(const QString &path) {
    TRegistry reg(std::make_unique<RegFileBackend>(path));
    if (!reg.OpenKey(Key, true))
        return {};
    writeFirstRunValues(reg);
    reg.WriteString(QStringLiteral("Note"), QString(6000, u'n'));
    return readFile(path);
}

// A key of count dword values V0 .. V<count-1>, each holding its number.
QByteArray manyValues(int count) {
    QByteArray file = header + keySection;
    file.reserve(file.size() + qsizetype(count) * 28);
    for (int i = 0; i < count; ++i) {
        file += "\"V" + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + '\n';
    }
    return file;
}

// A valid settings file padded with comment lines to exactly size bytes.
QByteArray paddedTo(qint64 size) {
    QByteArray file = keyFile("\"Port\"=dword:00000003");
    const QByteArray comment = ';' + QByteArray(98, 'c') + '\n';
    while (file.size() + comment.size() <= size)
        file += comment;
    if (file.size() < size)
        file += ';' + QByteArray(size - file.size() - 1, 'c');
    return file;
}

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString filePath() const { return m_dir->filePath(QStringLiteral("Tarvik/ORVN.reg")); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // A write the disk cannot hold fails with the store's message, leaves the file byte for
    // byte as it was and no temporary or lock file beside it; the failed value is not read
    // back, and once there is room again the next write succeeds. A full disk needs a tmpfs
    // this test may mount; a file size limit stands in wherever it may not. A batch (a value
    // of the key and a new subkey of 65 values) fails as a whole, naming its first value, and
    // leaves none of its values behind.
    void writeThatCannotBeSaved_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<int>("room"); // tmpfs: pages left free; limit: per mille of the file
        QTest::addColumn<bool>("batch");
        QTest::newRow("full disk, room for part of the file") << true << 2 << false;
        QTest::newRow("full disk, no room at all") << true << 0 << false;
        QTest::newRow("size limit, fails on the last bytes") << false << 1000 << false;
        QTest::newRow("size limit, fails half-way") << false << 500 << false;
        QTest::newRow("batch, full disk") << true << 2 << true;
        QTest::newRow("batch, size limit") << false << 1000 << true;
    }
    void writeThatCannotBeSaved() {
        QFETCH(bool, fullDisk);
        QFETCH(int, room);
        QFETCH(bool, batch);
        SmallDisk disk(64 * PageSize);
        if (fullDisk && !disk.isMounted())
            QSKIP("no right to mount a tmpfs here; the size limit rows cover the failure");
        const QString path =
            fullDisk ? disk.filePath(QStringLiteral("Tarvik/ORVN.reg")) : filePath();
        const QString folder = QFileInfo(path).path();
        const QByteArray old = settingsWithText(path);
        QVERIFY(old.size() > PageSize && old.size() < 2 * PageSize);

        TRegistry reg(std::make_unique<RegFileBackend>(path));
        QVERIFY(reg.OpenKey(Key, false));
        const auto write = [&] {
            std::optional<RegistryBatch> held;
            if (batch)
                held.emplace(reg);
            reg.WriteInteger(QStringLiteral("Added"), 1);
            if (!batch)
                return;
            QVERIFY(reg.OpenKey(channelsKey(), true));
            writeChannels(reg);
            held->commit();
        };
        QString error;
        if (fullDisk) {
            QVERIFY(disk.fill(room));
            error = errorOf(write);
            QVERIFY(disk.drain());
        } else {
            FileSizeLimit limit(old.size() * room / 1000);
            QVERIFY(limit.isSet());
            error = errorOf(write);
        }
        QCOMPARE(error, QStringLiteral("Failed to set data for 'Added'"));
        QCOMPARE(readFile(path), old);
        QCOMPARE(entries(folder), QStringList(QStringLiteral("ORVN.reg")));
        QVERIFY(!reg.KeyExists(channelsKey()));
        QVERIFY(reg.OpenKey(Key, false));
        QCOMPARE(errorOf([&] { reg.ReadInteger(QStringLiteral("Added")); }),
                 QStringLiteral("Failed to get data for 'Added'"));

        write();
        TRegistry again(std::make_unique<RegFileBackend>(path));
        QCOMPARE(again.KeyExists(channelsKey()), batch);
        if (batch) {
            QVERIFY(again.OpenKey(channelsKey(), false));
            QCOMPARE(again.ReadInteger(QStringLiteral("Home15")), 1515);
            QCOMPARE(again.ReadString(QStringLiteral("Name3")), QStringLiteral("joint 3"));
        }
        QVERIFY(again.OpenKey(Key, false));
        QCOMPARE(again.ReadInteger(QStringLiteral("Added")), 1);
        QCOMPARE(again.ReadInteger(Settings::CommandInterval), 500);
        QCOMPARE(again.ReadString(QStringLiteral("Note")), QString(6000, u'n'));
    }

    // The program started under a file size limit reports the failed writes instead of being
    // ended by the limit's signal, and never leaves a cut settings file. (Without the signal
    // ignored, the first start died at its first write.)
    void programStartsUnderSizeLimit_data() {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("no file may grow") << qint64(0);
        QTest::newRow("100 bytes, the first value does not fit") << qint64(100);
    }
    void programStartsUnderSizeLimit() {
#ifdef Q_OS_UNIX
        QFETCH(qint64, limit);
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer's runtime writes a file of its own before the program's first line.
        if (limit == 0)
            QSKIP("the ThreadSanitizer runtime cannot start where no file may grow");
#endif
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setChildProcessModifier([limit] {
            // The test ignores the signal; the program must not inherit that.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = rlim_t(limit);
            setrlimit(RLIMIT_FSIZE, &small);
        });
        program.start(QStringLiteral(ORVN16_PATH), {});
        QVERIFY(program.waitForStarted());
        const QString folder = QFileInfo(filePath()).path();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder).isDir() || program.state() != QProcess::Running,
                                 30000);
        // The writes of the first start, each waiting at most for the lock, are over by now.
        program.waitForFinished(6000);
        QVERIFY2(program.state() == QProcess::Running,
                 qPrintable(QStringLiteral("ended by signal %1").arg(program.exitCode())));
        program.terminate();
        QVERIFY(program.waitForFinished(10000));

        const QStringList left = entries(folder);
        QVERIFY2(left.isEmpty() || left == QStringList(QStringLiteral("ORVN.reg")),
                 qPrintable(left.join(u' ')));
        if (!left.isEmpty()) {
            const QByteArray saved = readFile(filePath());
            QVERIFY(saved.size() <= limit);
            QVERIFY(parseRegFile(saved));
        }
#else
        QSKIP("needs a file size limit");
#endif
    }

    // Two running copies, each writing 300 values at the same time, keep all 600.
    void twoCopiesKeepEachOthersValues() {
        QProcess first, second;
        for (auto [writer, prefix] : {std::pair{&first, "A"}, std::pair{&second, "B"}}) {
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(QStringLiteral(STORE_WRITER_PATH),
                          {filePath(), QString::fromLatin1(prefix), QStringLiteral("300")});
        }
        for (QProcess *writer : {&first, &second}) {
            QVERIFY(writer->waitForFinished(120000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }
        const std::optional<RegFileDocument> document = parseRegFile(readFile(filePath()));
        QVERIFY(document);
        const RegFileSection *section = document->find("HKEY_CURRENT_USER\\" + Key);
        QVERIFY(section);
        QCOMPARE(section->values.size(), 600);
        for (const char *prefix : {"A", "B"}) {
            for (int i = 0; i < 300; ++i) {
                const RegFileValue *entry = section->find(prefix + QString::number(i));
                QVERIFY2(entry, qPrintable(prefix + QString::number(i)));
                QCOMPARE(entry->value.data,
                         QByteArray::fromRawData(reinterpret_cast<const char *>(&i), 4));
            }
        }
        QCOMPARE(entries(QFileInfo(filePath()).path()), QStringList(QStringLiteral("ORVN.reg")));
    }

    // A lock held by a running copy makes the write wait, then fail as a failed write. A lock
    // no running copy of this machine can hold is taken over within the wait: one left by a
    // copy that has gone or killed while taking it (empty), one that is not a lock file, an
    // empty folder. Another machine's is held until it is older than any write (a home folder
    // shared by two machines keeps its lock). A folder with something in it is never removed;
    // a FIFO is neither removed nor read (reading it would block the writer).
    void lockFile_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("writes");
        QTest::newRow("held by a running copy") << "running" << false;
        QTest::newRow("left by a copy that has gone") << "gone" << true;
        QTest::newRow("older than any write") << "old" << true;
        QTest::newRow("empty, just made") << "empty" << true;
        QTest::newRow("empty, a minute old") << "empty old" << true;
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("garbage, unreadable") << "unreadable" << true;
        QTest::newRow("another machine's") << "other host" << false;
        QTest::newRow("another machine's, older than any write") << "other host old" << true;
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("a link to nothing") << "link" << true;
        QTest::newRow("an empty folder") << "folder" << true;
        QTest::newRow("a folder with a file in it") << "full folder" << false;
    }
    void lockFile() {
        QFETCH(QString, holder);
        QFETCH(bool, writes);
        const QByteArray old = keyFile("\"Port\"=dword:00000001");
        QVERIFY(writeFile(filePath(), old));
        const QString lockPath = filePath() + QStringLiteral(".lock");
        QLockFile held(lockPath);
        std::optional<FifoWatchdog> fifo;
        const auto age = [&](int seconds) {
            QFile lock(lockPath);
            return lock.open(QIODevice::ReadWrite) &&
                   lock.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                    QFileDevice::FileModificationTime);
        };
        if (holder == QLatin1String("running")) {
            QVERIFY(held.tryLock(0));
        } else if (holder.startsWith(QLatin1String("empty"))) {
            QVERIFY(writeFile(lockPath, QByteArray()));
            if (holder.endsWith(QLatin1String("old")))
                QVERIFY(age(60));
        } else if (holder == QLatin1String("garbage") || holder == QLatin1String("unreadable")) {
            QVERIFY(writeFile(lockPath, "\x01not a lock\n"));
            QVERIFY(age(1));
            if (holder == QLatin1String("unreadable"))
                QVERIFY(QFile::setPermissions(lockPath, QFileDevice::WriteOwner));
        } else if (holder.startsWith(QLatin1String("other host"))) {
            QVERIFY(writeFile(lockPath, QByteArray::number(QCoreApplication::applicationPid()) +
                                            "\norvn16\nanother-machine.example\n"));
            if (holder.endsWith(QLatin1String("old")))
                QVERIFY(age(60));
        } else if (holder == QLatin1String("fifo")) {
            fifo.emplace(lockPath, std::chrono::seconds(5));
            QVERIFY(fifo->isValid());
        } else if (holder == QLatin1String("link")) {
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nothing")), lockPath));
        } else if (holder.endsWith(QLatin1String("folder"))) {
            QVERIFY(QDir().mkpath(lockPath));
            if (holder == QLatin1String("full folder"))
                QVERIFY(writeFile(lockPath + QStringLiteral("/kept"), "x"));
        } else {
            qint64 owner = QCoreApplication::applicationPid();
            if (holder == QLatin1String("gone")) {
                QProcess gone;
                gone.start(QStringLiteral("true"), {});
                QVERIFY(gone.waitForStarted());
                owner = gone.processId();
                QVERIFY(gone.waitForFinished());
            }
            QVERIFY(writeFile(lockPath, QByteArray::number(owner) + '\n' +
                                            QCoreApplication::applicationName().toUtf8() + '\n' +
                                            QSysInfo::machineHostName().toUtf8() + '\n'));
            if (holder == QLatin1String("old")) {
                QFile lock(lockPath);
                QVERIFY(lock.open(QIODevice::ReadWrite));
                QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                         QFileDevice::FileModificationTime));
            }
        }
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(reg.OpenKey(Key, false));
        const QString error = errorOf([&] { reg.WriteInteger(Settings::Port, 2); });
        if (writes) {
            QCOMPARE(error, QString());
            QCOMPARE(readFile(filePath()), keyFile("\"Port\"=dword:00000002\n"));
            QVERIFY(!QFileInfo::exists(lockPath) && !QFileInfo(lockPath).isSymLink());
            return;
        }
        QCOMPARE(error, QStringLiteral("Failed to set data for 'Port'"));
        if (fifo)
            QVERIFY2(!fifo->fired(), "the write blocked on a FIFO at the lock");
        QCOMPARE(readFile(filePath()), old);
        QCOMPARE(reg.ReadInteger(Settings::Port), 1);
        if (holder == QLatin1String("full folder")) {
            QCOMPARE(readFile(lockPath + QStringLiteral("/kept")), QByteArray("x"));
            return;
        }
        // Once the holder lets go, the next write is saved.
        if (holder == QLatin1String("running"))
            held.unlock();
        else
            QVERIFY(QFile::remove(lockPath));
        reg.WriteInteger(Settings::Port, 3);
        QCOMPARE(readFile(filePath()), keyFile("\"Port\"=dword:00000003\n"));
    }

    // A copy killed at any moment of its writes leaves nothing that stops the next one: the
    // file reads, and the next write is saved.
    void killedWriterLeavesNoBlockingLock() {
#ifdef Q_OS_UNIX
        for (int round = 0; round < 12; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QStringLiteral(STORE_WRITER_PATH),
                         {filePath(), "K" + QString::number(round), QStringLiteral("300")});
            QVERIFY(writer.waitForStarted());
            QThread::msleep(20 + 7 * round);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());

            TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
            QVERIFY(reg.OpenKey(Key, true));
            reg.WriteInteger(QStringLiteral("Round"), round);
            QVERIFY(parseRegFile(readFile(filePath())));
            QCOMPARE(reg.ReadInteger(QStringLiteral("Round")), round);
            QVERIFY(!QFileInfo::exists(filePath() + QStringLiteral(".lock")));
        }
#else
        QSKIP("needs SIGKILL");
#endif
    }

    // A file of 100,000 values opens with every value readable, and one write keeps them all.
    void hundredThousandValues() {
        const int count = 100000;
        QVERIFY(writeFile(filePath(), manyValues(count)));
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(reg.OpenKey(Key, false));
        for (int i : {0, 1, count / 2, count - 1})
            QCOMPARE(reg.ReadInteger("v" + QString::number(i)), i);
        reg.WriteInteger(QStringLiteral("V7"), -7);
        reg.WriteInteger(QStringLiteral("New"), 1);
        TRegistry again(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(again.OpenKey(Key, false));
        QCOMPARE(again.ReadInteger(QStringLiteral("V7")), -7);
        QCOMPARE(again.ReadInteger(QStringLiteral("V99999")), 99999);
        QCOMPARE(again.ReadInteger(QStringLiteral("New")), 1);
        const std::optional<RegFileDocument> saved = parseRegFile(readFile(filePath()));
        QVERIFY(saved);
        QCOMPARE(saved->sections.first().values.size(), count + 1);
    }

    // A file over 16 MB is no settings file: it is refused as unreadable, like a spoilt one,
    // and left as it is. Up to 16 MB it is read.
    void absurdlyLargeFile_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("readable");
        QTest::newRow("16 MB") << maxFileSize << true;
        QTest::newRow("16 MB and a byte") << maxFileSize + 1 << false;
        QTest::newRow("17 MB") << qint64(17) * 1024 * 1024 << false;
    }
    void absurdlyLargeFile() {
        QFETCH(qint64, size);
        QFETCH(bool, readable);
        const QByteArray file = paddedTo(size);
        QCOMPARE(file.size(), size);
        QVERIFY(writeFile(filePath(), file));
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(reg.KeyExists(Key));
        QCOMPARE(reg.OpenKey(Key, true), readable);
        if (readable) {
            QCOMPARE(reg.ReadInteger(Settings::Port), 3);
            return;
        }
        QCOMPARE(errorOf([&] { reg.ReadInteger(Settings::Port); }),
                 QStringLiteral("Failed to get data for 'Port'"));
        QCOMPARE(errorOf([&] { writeFirstRunValues(reg); }),
                 QStringLiteral("Failed to set data for 'Port'"));
        QVERIFY(readFile(filePath()) == file);
        QCOMPARE(entries(QFileInfo(filePath()).path()), QStringList(QStringLiteral("ORVN.reg")));
    }

    // A write that would take the file past 16 MB is refused, so the store never writes a
    // file it would then refuse to read.
    void writePastTheSizeCapRefused() {
        // One long text, as comments are not kept when the file is written again.
        const qsizetype around = keyFile("\"Big\"=\"\"\n").size();
        const QByteArray file =
            keyFile("\"Big\"=\"" + QByteArray(maxFileSize - around - 10, 'b') + "\"\n");
        QVERIFY(writeFile(filePath(), file));
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(reg.OpenKey(Key, false));
        QCOMPARE(errorOf([&] { reg.WriteString(Settings::Language, QStringLiteral("eng")); }),
                 QStringLiteral("Failed to set data for 'Language'"));
        QVERIFY(readFile(filePath()) == file);
    }
};

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "test_store_faults.moc"
