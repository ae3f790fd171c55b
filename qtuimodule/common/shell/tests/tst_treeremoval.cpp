// Removing a tree of the client's own never goes through a link: what a link leads to stays as
// it was, at any depth.

#include "smalldisk.h"
#include "treeremoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Creates the missing parent folders first, so a test can name a nested path directly. False when
// the file can't be opened or fewer bytes than given are accepted.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestTreeRemoval : public QObject
{
    Q_OBJECT
private slots:
    void removesWithoutFollowingLinks_data();
    void removesWithoutFollowingLinks();
    void refusesATreeDeeperThanTheBound();
};

// Each row only names a kind of entry; the test body builds that entry at "tree" after making
// "outside" beside it.
void TestTreeRemoval::removesWithoutFollowingLinks_data()
{
    QTest::addColumn<QString>("tree");  // what "tree" is, "outside" being a folder of the user's
    QTest::newRow("nothing") << "none";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a folder") << "link";
    QTest::newRow("a link to a file") << "file link";
    QTest::newRow("a dangling link") << "dangling";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a folder with links at every depth") << "deep links";
}

void TestTreeRemoval::removesWithoutFollowingLinks()
{
    QFETCH(QString, tree);
    QTemporaryDir root;
    const QString outside = root.filePath("outside");
    QVERIFY(writeFile(outside + "/a.txt", "a"));
    QVERIFY(writeFile(outside + "/sub/b.txt", QByteArray(3000, 'b')));
    const QString path = root.filePath("tree");
    if (tree == "file")
        QVERIFY(writeFile(path, "x"));
    else if (tree == "link")
        QVERIFY(QFile::link(outside, path));
    else if (tree == "file link")
        QVERIFY(QFile::link(outside + "/a.txt", path));
    else if (tree == "dangling")
        QVERIFY(QFile::link(root.filePath("nowhere"), path));
    else if (tree == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (tree == "deep links") {
        // Four rounds build tree, tree/next, tree/next/next and tree/next/next/next, each with a
        // file, a link to the outside folder and a link to a file in it. The "/next" added in the
        // last round is never created.
        QString level = path;
        for (int depth = 0; depth < 4; ++depth) {
            QVERIFY(writeFile(level + "/f.json", "{}"));
            QVERIFY(QFile::link(outside, level + "/to-outside"));
            QVERIFY(QFile::link(outside + "/a.txt", level + "/to-file"));
            level += "/next";
        }
    }
    // Taken once the outside folder is complete and before the removal, so any difference found
    // afterwards comes from removeTree.
    const auto before = testsupport::folderTree(outside);
    QString reason;
    // The trailing slash in the deep case exercises the trimming in removeTree, which would
    // otherwise find an empty entry name and refuse.
    QVERIFY2(QtUI::removeTree(path + (tree == "deep links" ? "/" : ""), &reason), qPrintable(reason));
    // exists() follows a link and is false for a dangling one, so isSymLink() is needed to see a
    // link left behind.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QCOMPARE(testsupport::folderTree(outside), before);
}

void TestTreeRemoval::refusesATreeDeeperThanTheBound()
{
    QTemporaryDir root;
    const QString path = root.filePath("tree");
    QString level = path;
    // With a bound of 64 this adds 66 folders below tree. Tree is handled at depth 0 and the nth
    // "d" at depth n, so the 64th is refused and the file lies two folders further down.
    for (int depth = 0; depth <= QtUI::kMaxRemovalDepth + 1; ++depth)
        level += "/d";
    QVERIFY(writeFile(level + "/f", "x"));
    QString reason;
    QVERIFY(!QtUI::removeTree(path, &reason));
    // Only the end is compared because the reason starts with the name of the refused folder.
    QVERIFY2(reason.endsWith(QStringLiteral(": folders nested deeper than %1 levels").arg(QtUI::kMaxRemovalDepth)),
             qPrintable(reason));
    // Nothing below the bound is reached.
    QVERIFY(QFileInfo::exists(level + "/f"));
}

QTEST_GUILESS_MAIN(TestTreeRemoval)
#include "tst_treeremoval.moc"
