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
#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "ui/SystemPath.h"

namespace krv610h38configurator {

namespace {

const QString FILE_FILTER = QStringLiteral("txt files (*.txt)");

const QString CHANNELS_ENABLED_TEXT = QStringLiteral(
    "Cannot load configuration while channels are enabled. Disable all channels (on both devices) and try again.");
const QString CHANNELS_ENABLED_CAPTION = QStringLiteral("Channels Enabled!");
const QString OPEN_ERROR_CAPTION = QStringLiteral("Error Opening File!");
const QString WRONG_FORMAT_TEXT = QStringLiteral("File is in wrong format.");
const QString PARSE_ERROR_TEXT = QStringLiteral("Parse Error!");
const QString PARSE_ERROR_CAPTION = QStringLiteral("Error parsing the opened file.");
const QString SAVE_ERROR_CAPTION = QStringLiteral("Error Saving File");
const QString NOT_WRITTEN_CAPTION = QStringLiteral("Configuration Not Written");

// The full path as the operator's system writes it.
QString fullPath(const QString& name) { return QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()); }

// Only the registers come from the file; fault bytes a fault read stored in
// the meantime stay as they are.
void takeRegisters(VardenConfiguration& image, const VardenRegisters& loaded) {
    image.modify([&](VardenRegisters& fields) {
        for (const RegisterInfo& info : REGISTER_MAP) fields.*info.field = loaded.*info.field;
    });
}

}  // namespace

void ConfigurationGui::saveMenuItem_Click() {
    if (!vardenConfig1 || !vardenConfig2) return;

    const QString name = dialogs->askSaveFileName(this, FILE_FILTER);
    if (name.isEmpty()) return;
    const QString path = fullPath(name);

    const std::string text = writeConfigurationText(vardenConfig1->snapshot(), vardenConfig2->snapshot());
    if (const std::optional<std::string> error = saveConfigurationFile(systemPath(name), text)) {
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
    if (!vardenConfig1 || !vardenConfig2) return;

    // Writing a chip's current limits or parallel setting under load is what
    // the channel lock guards against; a load writes them all. Asked here so
    // that no dialog is shown in vain, and again below on what is parsed.
    if (channelsEnabled(vardenConfig1->snapshot(), vardenConfig2->snapshot())) {
        dialogs->showMessage(this, CHANNELS_ENABLED_TEXT, CHANNELS_ENABLED_CAPTION, DialogProvider::Icon::Warning);
        return;
    }

    const QString name = dialogs->askOpenFileName(this, FILE_FILTER);
    if (name.isEmpty()) return;
    const QString path = fullPath(name);

    const ReadResult file = readConfigurationFile(systemPath(name));
    if (!file.contents) {
        dialogs->showMessage(this,
                             QStringLiteral("Could not open %1: %2").arg(path, QString::fromStdString(file.error)),
                             OPEN_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    }

    // All or nothing: the images change, and the chips are written, only
    // once the whole file has parsed. The channel check and the parse work on
    // one snapshot of the images as they are now, after the dialog: an answer
    // that arrived while it was open may have switched a channel on, and
    // registers the file leaves out keep their newest values.
    const LoadResult result =
        prepareConfigurationLoad(*file.contents, vardenConfig1->snapshot(), vardenConfig2->snapshot());
    switch (result.outcome) {
    case LoadOutcome::ChannelsEnabled:
        dialogs->showMessage(this, CHANNELS_ENABLED_TEXT, CHANNELS_ENABLED_CAPTION, DialogProvider::Icon::Warning);
        return;
    case LoadOutcome::WrongFormat:
        dialogs->showMessage(this, WRONG_FORMAT_TEXT, OPEN_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    case LoadOutcome::ParseError:
        dialogs->showMessage(this, PARSE_ERROR_TEXT, PARSE_ERROR_CAPTION, DialogProvider::Icon::Error);
        return;
    case LoadOutcome::Loaded:
        break;
    }

    takeRegisters(*vardenConfig1, result.first);
    takeRegisters(*vardenConfig2, result.second);

    // Both chips are always written, even when the first one's writes were refused.
    const bool firstWritten = rawWriteFromConfig(*vardenConfig1);
    const bool secondWritten = rawWriteFromConfig(*vardenConfig2);

    const bool savedGuard = dontRunEvents;
    dontRunEvents = true;
    updateGuiFromConfig(true);
    dontRunEvents = savedGuard;

    if (!firstWritten || !secondWritten) {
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
    if (!commManager) return false;
    return commands::sendWholeImage(*commManager, conf);
}

}  // namespace krv610h38configurator
