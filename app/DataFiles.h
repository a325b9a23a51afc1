// Where the program finds its own files (the indicator pictures, the user's
// guide): installed under <prefix>/share beside <prefix>/bin, in a build tree
// beside the program, or under the working directory.
#pragma once

#include <QString>
#include <QStringList>

namespace krv610h38configurator {

// The places to look for relativePath (e.g. "images/redBut.png"), best first:
//   <programDirectory>/../share/krv610h38-configurator/<relativePath>  an installed program,
//   <programDirectory>/<relativePath>                                   a build tree,
//   <relativePath>, relative to the working directory                   as a source checkout runs.
QStringList dataFileCandidates(const QString& programDirectory, const QString& relativePath);

// The first candidate of relativeDirectory that holds every one of fileNames,
// so that a half-installed copy is passed over as a whole; empty when none does.
QString findDataDirectory(const QString& programDirectory, const QString& relativeDirectory,
                          const QStringList& fileNames);

}  // namespace krv610h38configurator
