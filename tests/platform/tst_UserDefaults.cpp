/*
 * Checks UserDefaults against a JSON file in a temporary folder. Most tests write through one
 * instance, let it go out of scope, and then read back through a second instance on the same path,
 * so each assertion covers both the in-memory answer and what the file kept. The helpers write()
 * and read() turn a stored kind or a getter into the matching setter or getter call. ownGetter()
 * pairs each kind with its own getter, so data-driven rows can cross every stored kind with every
 * getter. init() deletes the file before each test, so each test starts with no saved values.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include <sys/stat.h>

// The typed settings file: kinds survive a restart, a value of another kind reads as absent,
// and a damaged file costs nothing.
class tst_UserDefaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by init() before each test to a file one folder below m_dir. m_dir lasts for the whole
    // run, so only the file is deleted between tests and its config folder may already exist.
    QString m_path;

    // The order matters: anotherKindReadsAsAbsent_data loops g from String to Data and indexes
    // getterNames by that value, so these enumerators and that array must stay in step.
    enum Getter { String, Bool, Integer, Number, Data };

    // What each getter answers for key, as a variant (invalid: absent; boolValue false counts
    // as absent, since it cannot tell the two apart).
    static QVariant read(const UserDefaults& d, Getter getter, const QString& key)
    {
        switch (getter) {
        case String: if (auto v = d.string(key)) return *v; break;
        // boolValue returns a plain bool, so this case can report only true.
        // falseIsStoredAsABoolean checks a stored false through kind() instead.
        case Bool: if (d.boolValue(key)) return true; break;
        case Integer: if (auto v = d.integer(key)) return *v; break;
        case Number: if (auto v = d.number(key)) return *v; break;
        case Data: if (auto v = d.data(key)) return *v; break;
        }
        return {};
    }

    // Converts the row's QVariant to each setter's type. toLongLong keeps every bit of the qint64
    // extremes, and toByteArray keeps embedded zero bytes.
    static void write(UserDefaults& d, UserDefaults::Kind kind, const QString& key, const QVariant& value)
    {
        switch (kind) {
        case UserDefaults::Kind::Text: d.setString(key, value.toString()); break;
        case UserDefaults::Kind::Bool: d.setBool(key, value.toBool()); break;
        case UserDefaults::Kind::Integer: d.setInteger(key, value.toLongLong()); break;
        case UserDefaults::Kind::Double: d.setDouble(key, value.toDouble()); break;
        case UserDefaults::Kind::Data: d.setData(key, value.toByteArray()); break;
        }
    }

    static Getter ownGetter(UserDefaults::Kind kind)
    {
        switch (kind) {
        case UserDefaults::Kind::Text: return String;
        case UserDefaults::Kind::Bool: return Bool;
        case UserDefaults::Kind::Integer: return Integer;
        case UserDefaults::Kind::Double: return Number;
        case UserDefaults::Kind::Data: return Data;
        }
        // Reached only for a Kind value outside the listed enumerators, since each listed kind
        // returns inside the switch.
        return String;
    }

    // A missing or unopenable file reads as an empty array. damagedFileReadsAsEmptyAndIsKept
    // checks QFile::exists first, so its "empty" row is not confused with a missing file.
    QByteArray fileContents() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeFileContents(const QByteArray& contents)
    {
        QFile file(m_path);
        // QFile does not create folders, so callers make the config folder with mkpath before
        // calling this.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

private Q_SLOTS:
    void init()
    {
        // The file sits in a config subfolder, so the first save in a test may have to create that
        // folder itself.
        m_path = m_dir.filePath(QStringLiteral("config/defaults.json"));
        QFile::remove(m_path);
    }

    void kindSurvivesReload_data()
    {
        QTest::addColumn<UserDefaults::Kind>("kind");
        QTest::addColumn<QVariant>("value");
        // The rows push each kind to its edges, so the file format must keep exact values and must
        // not reinterpret stored text. They include text outside Latin-1, the qint64 extremes, 0.1
        // (not exact in binary), -4.9e-324 and bytes with zero and 0xff.
        QTest::newRow("text") << UserDefaults::Kind::Text << QVariant(QStringLiteral("IKEv2"));
        // An empty string must come back as present text, not as an absent key.
        QTest::newRow("empty text") << UserDefaults::Kind::Text << QVariant(QString());
        // The text "1" must keep kind Text after the reload rather than turning into a number.
        QTest::newRow("text that looks like a number") << UserDefaults::Kind::Text << QVariant(QStringLiteral("1"));
        QTest::newRow("text beyond Latin-1") << UserDefaults::Kind::Text << QVariant(QStringLiteral("Привет, 🌍"));
        QTest::newRow("true") << UserDefaults::Kind::Bool << QVariant(true);
        QTest::newRow("integer") << UserDefaults::Kind::Integer << QVariant(qint64(123456789));
        QTest::newRow("integer max") << UserDefaults::Kind::Integer << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("integer min") << UserDefaults::Kind::Integer << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("double") << UserDefaults::Kind::Double << QVariant(0.1);
        QTest::newRow("whole double") << UserDefaults::Kind::Double << QVariant(2.0);
        QTest::newRow("tiny double") << UserDefaults::Kind::Double << QVariant(-4.9e-324);
        QTest::newRow("bytes") << UserDefaults::Kind::Data << QVariant(QByteArray("\x00\xff{\"a\":1}\n", 11));
        // QByteArray("") is empty but not null; the row checks that an empty byte value is still
        // stored as Data.
        QTest::newRow("no bytes") << UserDefaults::Kind::Data << QVariant(QByteArray(""));
    }
    void kindSurvivesReload()
    {
        QFETCH(UserDefaults::Kind, kind);
        QFETCH(QVariant, value);
        {
            UserDefaults d(m_path);
            write(d, kind, QStringLiteral("key"), value);
        }
        const UserDefaults reloaded(m_path);
        // The kind itself is checked, not just the value. number() also answers for Integer, so a
        // value check alone would let an Integer that came back as Double pass.
        QCOMPARE(reloaded.kind(QStringLiteral("key")), std::optional<UserDefaults::Kind>(kind));
        const QVariant back = read(reloaded, ownGetter(kind), QStringLiteral("key"));
        // An invalid variant means the own getter treated the reloaded key as absent. For Bool
        // this also catches a true that came back false.
        QVERIFY(back.isValid());
        if (kind == UserDefaults::Kind::Text)
            QCOMPARE(back.toString(), value.toString());
        else if (kind == UserDefaults::Kind::Data)
            QCOMPARE(back.toByteArray(), value.toByteArray());
        else if (kind == UserDefaults::Kind::Integer)
            QCOMPARE(back.toLongLong(), value.toLongLong());
        else if (kind == UserDefaults::Kind::Double)
            QCOMPARE(back.toDouble(), value.toDouble());
        else
            QCOMPARE(back.toBool(), value.toBool());
    }

    void falseIsStoredAsABoolean()
    {
        {
            UserDefaults d(m_path);
            d.setBool(QStringLiteral("killswitch"), false);
        }
        const UserDefaults reloaded(m_path);
        // boolValue gives false both for a stored false and for a missing key, so only kind() can
        // show that false was written.
        QCOMPARE(reloaded.kind(QStringLiteral("killswitch")), std::optional(UserDefaults::Kind::Bool));
        QVERIFY(!reloaded.boolValue(QStringLiteral("killswitch")));
    }

    void anotherKindReadsAsAbsent_data()
    {
        QTest::addColumn<UserDefaults::Kind>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("getter");
        QTest::addColumn<bool>("present");
        const struct {
            const char* name;
            UserDefaults::Kind kind;
            // Each stored value looks like 1 or true to some other kind, so a getter that coerced
            // text, bytes or numbers would answer where it should not.
            QVariant value;
        } stored[] = {
            {"text \"1\"", UserDefaults::Kind::Text, QStringLiteral("1")},
            {"text \"true\"", UserDefaults::Kind::Text, QStringLiteral("true")},
            {"bool true", UserDefaults::Kind::Bool, true},
            {"integer 1", UserDefaults::Kind::Integer, qint64(1)},
            {"double 1.0", UserDefaults::Kind::Double, 1.0},
            {"bytes \"1\"", UserDefaults::Kind::Data, QByteArray("1")},
        };
        const char* getterNames[] = {"string", "boolValue", "integer", "number", "data"};
        for (const auto& s : stored) {
            for (int g = String; g <= Data; ++g) {
                // number() answers for both numeric kinds; every other getter only for its own.
                const bool present = g == ownGetter(s.kind)
                                     || (g == Number && s.kind == UserDefaults::Kind::Integer);
                // 6 stored values times 5 getters gives 30 rows. For example, "integer 1 read by
                // number" expects present and "double 1.0 read by integer" expects absent.
                QTest::addRow("%s read by %s", s.name, getterNames[g]) << s.kind << s.value << g << present;
            }
        }
    }
    void anotherKindReadsAsAbsent()
    {
        QFETCH(UserDefaults::Kind, kind);
        QFETCH(QVariant, value);
        QFETCH(int, getter);
        QFETCH(bool, present);
        {
            UserDefaults d(m_path);
            write(d, kind, QStringLiteral("key"), value);
            // Checked on the live instance before it goes out of scope, then again on a fresh one,
            // so the rule holds both in memory and in the saved file.
            QCOMPARE(read(d, Getter(getter), QStringLiteral("key")).isValid(), present);
        }
        // The same after a restart.
        const UserDefaults reloaded(m_path);
        QCOMPARE(read(reloaded, Getter(getter), QStringLiteral("key")).isValid(), present);
    }

    void aNewWriteReplacesTheKind()
    {
        UserDefaults d(m_path);
        d.setString(QStringLiteral("tunnel_type"), QStringLiteral("IKEv2"));
        // Setting a bool on a key that holds text replaces the entry outright; the old string is
        // not kept beside it.
        d.setBool(QStringLiteral("tunnel_type"), true);
        QVERIFY(!d.string(QStringLiteral("tunnel_type")));
        // reloaded is built while d is still in scope, so each setter must already have saved the
        // file by the time it returns.
        const UserDefaults reloaded(m_path);
        QVERIFY(!reloaded.string(QStringLiteral("tunnel_type")));
        QVERIFY(reloaded.boolValue(QStringLiteral("tunnel_type")));
    }

    void damagedFileReadsAsEmptyAndIsKept_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The cut-off JSON still contains the key kSelectedServer, so any partial parse that
        // recovered entries would fail the checks below. The array row is valid JSON whose top
        // level is not an object.
        QTest::newRow("not JSON") << QByteArray("{\"kSelectedServer\": {\"kind\": \"text\", \"val");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
        QTest::newRow("array") << QByteArray(R"([{"kind":"text","value":"x"}])");
        QTest::newRow("empty") << QByteArray("");
    }
    void damagedFileReadsAsEmptyAndIsKept()
    {
        QFETCH(QByteArray, contents);
        // init() removes only the file, and in the first test to run the folder may not exist yet.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        writeFileContents(contents);
        {
            const UserDefaults d(m_path);
            QVERIFY(!d.contains(QStringLiteral("kSelectedServer")));
            QVERIFY(!d.string(QStringLiteral("kSelectedServer")));
        }
        // Reading never rewrites or deletes it.
        QVERIFY(QFile::exists(m_path));
        QCOMPARE(fileContents(), contents);

        // The next write replaces it with a readable file.
        {
            UserDefaults d(m_path);
            d.setString(QStringLiteral("kSelectedServer"), QStringLiteral("1.2.3.4"));
        }
        // A fresh instance on the same path reads the value, so the damaged contents were replaced
        // by a parseable object.
        QCOMPARE(UserDefaults(m_path).string(QStringLiteral("kSelectedServer")), std::optional<QString>("1.2.3.4"));
    }

    void damagedEntriesAreSkipped()
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Each bad entry breaks one rule: an unknown kind, a value of the wrong JSON type for its
        // kind, integer text that is not all digits, an integer given as a JSON number, a bool
        // given as text, and a bare value with no kind/value object. Only "good" may load.
        writeFileContents(R"({
            "good": {"kind": "text", "value": "kept"},
            "unknownKind": {"kind": "date", "value": "2024"},
            "textAsNumber": {"kind": "text", "value": 5},
            "integerNotDigits": {"kind": "integer", "value": "12a"},
            "integerAsNumber": {"kind": "integer", "value": 12},
            "boolAsText": {"kind": "bool", "value": "true"},
            "notAnEntry": "plain"
        })");
        const UserDefaults d(m_path);
        QCOMPARE(d.string(QStringLiteral("good")), std::optional<QString>("kept"));
        // The key is passed as the failure message so that a failing check names its entry.
        for (const char* key : {"unknownKind", "textAsNumber", "integerNotDigits", "integerAsNumber", "boolAsText", "notAnEntry"})
            QVERIFY2(!d.contains(QString::fromLatin1(key)), key);
    }

    void remove()
    {
        {
            UserDefaults d(m_path);
            d.setString(QStringLiteral("access_token"), QStringLiteral("x"));
            d.setBool(QStringLiteral("obfs"), true);
            d.remove(QStringLiteral("access_token"));
            QVERIFY(!d.contains(QStringLiteral("access_token")));
            // Removing a key that was never stored must leave the other entries alone; the reload
            // checks that obfs survived.
            d.remove(QStringLiteral("never.stored"));
        }
        const UserDefaults reloaded(m_path);
        QVERIFY(!reloaded.contains(QStringLiteral("access_token")));
        QVERIFY(reloaded.boolValue(QStringLiteral("obfs")));
    }

    void removingNothingWritesNothing()
    {
        UserDefaults d(m_path);
        // init() deleted the file, so any save caused by removing an absent key would show up here
        // as a new file.
        d.remove(QStringLiteral("absent"));
        QVERIFY(!QFile::exists(m_path));
    }

    void fileIsUserOnly_data()
    {
        QTest::addColumn<bool>("existedBefore");
        QTest::newRow("new file") << false;
        QTest::newRow("file readable by others before") << true;
    }
    void fileIsUserOnly()
    {
        QFETCH(bool, existedBefore);
        // The second row starts from a file others can read (owner read and write, group and
        // others read). The save must narrow permissions that already exist, not only set them
        // when it creates the file.
        if (existedBefore) {
            QDir().mkpath(QFileInfo(m_path).absolutePath());
            writeFileContents("{}");
            QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                      | QFileDevice::ReadOther));
        }
        UserDefaults d(m_path);
        d.setString(QStringLiteral("kSelectedServer"), QStringLiteral("x"));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const QFileDevice::Permissions permissions = QFile::permissions(m_path);
        QVERIFY(permissions & QFileDevice::ReadOwner);
        QVERIFY(permissions & QFileDevice::WriteOwner);
        // On failure, prints the raw permission flags in hex to show which group or other bit is
        // still set.
        QVERIFY2(!(permissions & others), qPrintable(QString::number(int(permissions), 16)));
        // The atomic write leaves no temporary file behind.
        QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
    }

    // The folder that the first save makes is the user's alone, whatever the umask lets
    // through.
    void newFolderIsUserOnly()
    {
        const QString folder = m_dir.filePath(QStringLiteral("fresh/korvalent"));
        QVERIFY(!QFileInfo::exists(folder));
        // A 022 umask would normally leave a new folder readable and enterable by group and
        // others. The test therefore passes only if UserDefaults sets the folder's mode itself.
        // The old mask is restored before any assertion runs.
        const mode_t previous = ::umask(022);
        UserDefaults d(folder + QStringLiteral("/defaults.json"));
        d.setBool(QStringLiteral("killswitch"), true);
        ::umask(previous);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/defaults.json")));
        // Qt's User flags describe the current user's access and duplicate the owner's here, so
        // they are masked out. What remains must be exactly the owner's read, write and execute
        // bits.
        QCOMPARE(QFile::permissions(folder) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void synchronizeReportsTheWrite()
    {
        UserDefaults d(m_path);
        // synchronize() on a store nothing was written to still creates the file, holding an empty
        // JSON object.
        QVERIFY(d.synchronize());
        QVERIFY(QFile::exists(m_path));
        QCOMPARE(QJsonDocument::fromJson(fileContents()).object(), QJsonObject());

        // A path where no file can be written: a folder stands in its place.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("blocked/defaults.json"))));
        UserDefaults blocked(m_dir.filePath(QStringLiteral("blocked/defaults.json")));
        blocked.setString(QStringLiteral("k"), QStringLiteral("v"));
        // The save fails because a folder occupies the file's path. synchronize() reports that
        // with false, yet the value stays readable from this instance's memory.
        QVERIFY(!blocked.synchronize());
        QCOMPARE(blocked.string(QStringLiteral("k")), std::optional<QString>("v"));
    }

    void setFilePathReadsTheOtherFile()
    {
        {
            UserDefaults d(m_path);
            d.setInteger(QStringLiteral("p_download"), 42);
        }
        UserDefaults d(m_dir.filePath(QStringLiteral("other.json")));
        QVERIFY(!d.contains(QStringLiteral("p_download")));
        // The instance loads the contents of the new path, so p_download, written earlier through
        // another instance, becomes visible.
        d.setFilePath(m_path);
        QCOMPARE(d.integer(QStringLiteral("p_download")), std::optional<qint64>(42));
        QCOMPARE(d.filePath(), m_path);
    }
};

// Runs under QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(tst_UserDefaults)
#include "tst_UserDefaults.moc"
