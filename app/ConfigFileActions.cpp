// File > "Save Configuration" and "Load Configuration": both chips' register
// images to a text file and back into the images and the chips. The format
// and the disk work live in config/ConfigurationFile; these actions add the
// dialogs, the message boxes, the writes to the chips and the refresh.
#include "app/ConfigurationGui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>
#include <string>

#include "config/ConfigurationFile.h"
#include "model/RegisterMap.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

const QString FILE_FILTER = QStringLiteral("txt files (*.txt)");

const QString CHANNELS_ENABLED_TEXT = QString::fromUtf8(::CHANNELS_ENABLED_TEXT.data(), ::CHANNELS_ENABLED_TEXT.size());
const QString CHANNELS_ENABLED_CAPTION = QStringLiteral("Channels Enabled!");
const QString OPEN_ERROR_CAPTION = QStringLiteral("Error Opening File!");
const QString WRONG_FORMAT_TEXT = QString::fromUtf8(::WRONG_FORMAT_TEXT.data(), ::WRONG_FORMAT_TEXT.size());
const QString PARSE_ERROR_TEXT = QString::fromUtf8(::PARSE_ERROR_TEXT.data(), ::PARSE_ERROR_TEXT.size());
const QString PARSE_ERROR_CAPTION = QStringLiteral("Error parsing the opened file.");
const QString SAVE_ERROR_CAPTION = QStringLiteral("Error Saving File");
const QString NOT_WRITTEN_CAPTION = QStringLiteral("Configuration Not Written");

// The full path as the operator's system writes it.
QString fullPath(const QString& name) { return QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()); }

}  // namespace

void ConfigurationGui::saveMenuItem_Click() {
    if (!board->isOpen()) return;

    const QString name = dialogs->askSaveFileName(this, FILE_FILTER);
    if (name.isEmpty()) return;
    const QString path = fullPath(name);

    if (const std::optional<std::string> error = board->saveConfiguration(systemPath(name))) {
        dialogs->showMessage(this,
                             QStringLiteral("Could not save the configuration to %1: %2")
                                 .arg(path, QString::fromStdString(*error)),
                             SAVE_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    }

    logMessageToWindow(QStringLiteral("Saved configuration to {0}"), {path});
    dialogs->showMessage(this, QStringLiteral("Configuration saved tp ") + path, QStringLiteral("Configuration Saved"),
                         DialogProvider::Icon::Information);
}

void ConfigurationGui::loadConfigMenuItem_Click() {
    if (!board->isOpen()) return;

    // Writing a chip's current limits or parallel setting under load is what
    // the channel lock guards against; a load writes them all. Asked here so
    // that no dialog is shown in vain, and by the board again on what is parsed.
    if (board->channelsEnabled()) {
        dialogs->showMessage(this, CHANNELS_ENABLED_TEXT, CHANNELS_ENABLED_CAPTION, DialogProvider::Icon::Warning);
        return;
    }

    const QString name = dialogs->askOpenFileName(this, FILE_FILTER);
    if (name.isEmpty()) return;
    const QString path = fullPath(name);

    using Outcome = BoardController::LoadReport::Outcome;
    const BoardController::LoadReport report = board->loadConfiguration(systemPath(name));
    switch (report.outcome) {
    case Outcome::OpenError:
        dialogs->showMessage(this,
                             QStringLiteral("Could not open %1: %2").arg(path, QString::fromStdString(report.error)),
                             OPEN_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    case Outcome::ChannelsEnabled:
        dialogs->showMessage(this, CHANNELS_ENABLED_TEXT, CHANNELS_ENABLED_CAPTION, DialogProvider::Icon::Warning);
        return;
    case Outcome::WrongFormat:
        dialogs->showMessage(this, WRONG_FORMAT_TEXT, OPEN_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    case Outcome::ParseError:
        dialogs->showMessage(this, PARSE_ERROR_TEXT, PARSE_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    case Outcome::Loaded:
    case Outcome::NotWritten:
        break;
    }

    const bool savedGuard = dontRunEvents;
    dontRunEvents = true;
    updateGuiFromConfig(true);
    dontRunEvents = savedGuard;

    if (report.outcome == Outcome::NotWritten) {
        // The images hold the file's values, the chips maybe not: say so
        // rather than claim a load, and let the next configuration read tell.
        logMessageToWindow(
            QStringLiteral("The bridge refused the register writes of {0}; the chips may not hold that configuration."),
            {path});
        dialogs->showMessage(this,
                             QStringLiteral("The configuration was read from %1, but the bridge refused the register "
                                            "writes. The chips may not hold it; the next configuration read shows "
                                            "their state.")
                                 .arg(path),
                             NOT_WRITTEN_CAPTION, DialogProvider::Icon::Error);
        return;
    }

    logMessageToWindow(QStringLiteral("Loaded {0} file configuration into device"), {path});
    dialogs->showMessage(this, QStringLiteral("Configuration loaded from ") + path,
                         QStringLiteral("Configuration Loaded"), DialogProvider::Icon::Information);
}

bool ConfigurationGui::rawWriteFromConfig(const VardenConfiguration& conf) {
    return board->writeImage(conf);
}

}  // namespace krv610h38configurator
