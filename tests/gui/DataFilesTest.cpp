// Where the program looks for its pictures and its guide: an installed copy
// under <prefix>/share wins over a build tree's, which wins over the working
// directory's, and a place that lacks one of the files is passed over.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/DataFiles.h"

using krv610h38configurator::dataFileCandidates;
using krv610h38configurator::findDataDirectory;

namespace {

// Lays out an installed copy, a build tree and a working directory below one temporary root and
// checks which place the search returns. The program directory is <root>/usr/bin, so the installed
// files belong under <root>/usr/share. Before each case init creates the working directory and
// enters it, putFiles then fills the places a row names, and cleanup leaves and deletes
// everything, so no file reaches the next case.
const QStringList PICTURES{QStringLiteral("redBut.png"), QStringLiteral("greenBut.png")};

// The directory is created even for an empty list, so a row's "none" means a directory that exists
// without pictures. A failed QVERIFY returns from this helper only, not from the calling test.
void putFiles(const QString& directory, const QStringList& fileNames) {
    QVERIFY(QDir().mkpath(directory));
    for (const QString& fileName : fileNames) {
        QFile file(directory + QLatin1Char('/') + fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("picture");
    }
}

}  // namespace

class DataFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(root.isValid());
        // The working directory is part of the search, so each case gets one of its own.
        QVERIFY(QDir().mkpath(workingDirectory()));
        QVERIFY(QDir::setCurrent(workingDirectory()));
    }

    void cleanup() {
        // The process steps out of the tree first, because some systems refuse to delete a
        // directory that is in use as the working directory.
        QDir::setCurrent(QDir::tempPath());
        QDir(root.path()).removeRecursively();
    }

    void candidatesRunInstalledThenBuildTreeThenWorkingDirectory() {
        // None of these files exists here: candidates are listed in search order without a look at
        // the disk.
        QCOMPARE(dataFileCandidates(programDirectory(), QStringLiteral("docs/users-guide.html")),
                 (QStringList{root.path() + QStringLiteral("/usr/share/krv610h38-configurator/docs/users-guide.html"),
                              programDirectory() + QStringLiteral("/docs/users-guide.html"),
                              workingDirectory() + QStringLiteral("/docs/users-guide.html")}));
    }

    void picturesComeFromTheFirstPlaceThatHoldsBoth_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("buildTree");
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QString>("expected");  // installed, buildTree, working or empty
        const QStringList none;
        const QStringList redOnly{QStringLiteral("redBut.png")};
        QTest::newRow("everywhere: the installed copy") << PICTURES << PICTURES << PICTURES << "installed";
        QTest::newRow("installed only") << PICTURES << none << none << "installed";
        QTest::newRow("build tree only") << none << PICTURES << none << "buildTree";
        QTest::newRow("working directory only") << none << none << PICTURES << "working";
        // The installed directory exists and holds the red picture, but one missing file rules it
        // out, so the search goes on to the build tree.
        QTest::newRow("installed copy lacks green") << redOnly << PICTURES << none << "buildTree";
        QTest::newRow("every place lacks green") << redOnly << redOnly << redOnly << "";
        QTest::newRow("nowhere") << none << none << none << "";
    }

    void picturesComeFromTheFirstPlaceThatHoldsBoth() {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, buildTree);
        QFETCH(QStringList, working);
        QFETCH(QString, expected);
        const QString installedImages = root.path() + QStringLiteral("/usr/share/krv610h38-configurator/images");
        const QString buildTreeImages = programDirectory() + QStringLiteral("/images");
        const QString workingImages = workingDirectory() + QStringLiteral("/images");
        putFiles(installedImages, installed);
        putFiles(buildTreeImages, buildTree);
        putFiles(workingImages, working);
        QVERIFY(QDir().mkpath(programDirectory()));

        const QString found = findDataDirectory(programDirectory(), QStringLiteral("images"), PICTURES);
        // Expected names are turned into paths here because the data function knows only labels.
        // An empty label means that the search must return an empty string.
        const QString wanted = expected == QLatin1String("installed")   ? installedImages
                               : expected == QLatin1String("buildTree") ? buildTreeImages
                               : expected == QLatin1String("working")   ? workingImages
                                                                        : QString();
        QCOMPARE(found, wanted);
    }

private:
    QString programDirectory() const { return root.path() + QStringLiteral("/usr/bin"); }
    QString workingDirectory() const { return root.path() + QStringLiteral("/home/user"); }

    // One root serves all cases. cleanup deletes it with its contents, and mkpath in init creates
    // it again.
    QTemporaryDir root;
};

QTEST_MAIN(DataFilesTest)
#include "DataFilesTest.moc"
