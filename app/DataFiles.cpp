/*
 * Builds the candidate paths from text alone, then tests them against the disk in order, afresh on
 * every call.
 */
#include "app/DataFiles.h"

#include <QDir>
#include <QFileInfo>

namespace krv610h38configurator {

QStringList dataFileCandidates(const QString& programDirectory, const QString& relativePath) {
    const QDir program(programDirectory);
    // The ".." is folded without touching the disk: /opt/k/bin and "images" give
    // /opt/k/share/krv610h38-configurator/images.
    return {
        QDir::cleanPath(program.filePath(QStringLiteral("../share/krv610h38-configurator/") + relativePath)),
        QDir::cleanPath(program.filePath(relativePath)),
        QDir::current().absoluteFilePath(relativePath),
    };
}

QString findDataDirectory(const QString& programDirectory, const QString& relativeDirectory,
                          const QStringList& fileNames) {
    for (const QString& candidate : dataFileCandidates(programDirectory, relativeDirectory)) {
        const QDir directory(candidate);
        // With no fileNames this stays true, so the first candidate is returned even if it does
        // not exist.
        bool complete = true;
        for (const QString& fileName : fileNames) {
            const QFileInfo file(directory.filePath(fileName));
            complete = complete && file.isFile() && file.isReadable();
        }
        if (complete) return candidate;
    }
    return {};
}

}  // namespace krv610h38configurator
