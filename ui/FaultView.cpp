// The fault monitoring view: the fault poller, the refresh that turns each
// fault block of the selected chip into indicators, log lines and statistics,
// the details panel and the buttons of the "Fault View" page.
#include "app/ConfigurationGui.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include <chrono>

#include "link/CommandSet.h"
#include "model/FaultCatalogue.h"
#include "ui/PictureBox.h"

namespace krv610h38configurator {

namespace {

constexpr int FAULT_VIEW_TAB = 1;

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

void setLabel(QLabel* label, const QString& text, const QColor& color) {
    label->setText(text);
    setTextColor(label, color);
}

}  // namespace

void ConfigurationGui::faultReadFunctionThread(ConfigurationGui* obj) {
    while (!obj->sleepOrShutdown(obj->options.faultPeriod)) {
        if (obj->commManager->isHidDeviceConnected() && !obj->manualUpdateEnabled &&
            obj->commManager->activeReceiveThreads() < MAX_READS_IN_FLIGHT) {
            obj->performFaultRead(obj->curSelectedDevice == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR);
        }
    }
}

// Uses only the link, so the poller may call it from its own thread.
void ConfigurationGui::performFaultRead(uint8_t address) {
    commands::send(*commManager, commands::readFault(address));
    commManager->getPacketData(commands::faultRead(address));
}

void ConfigurationGui::updateFaultGuiFromConfig(VardenConfiguration curConfig) {
    if (QThread::currentThread() != thread()) {
        const UpdateFaultCallback callback = [this](VardenConfiguration config) {
            updateFaultGuiFromConfig(std::move(config));
        };
        // The view shows the image as it is when the window thread gets to
        // it, not the copy taken here: answers of two reads in flight may be
        // handed over in the other order, and the selection may change
        // meanwhile. Either would paint stale faults and count false edges.
        const uint8_t address = curConfig.getDeviceAddress();
        runOnWindowThread([this, address, &callback] {
            if (address != curSelectedDevice) return;
            callback(address == UNIT_1_ADDR ? *vardenConfig1 : *vardenConfig2);
        });
        return;
    }

    const VardenRegisters block = curConfig.snapshot();

    // The summary on "Command Center" follows the chip's per-channel byte
    // alone; it has no records behind it.
    const std::array<PictureBox*, 4> summaryBoxes{faultBox1, faultBox2, faultBox3, faultBox4};
    const std::array<QLabel*, 4> summaryLabels{channelOneFaultLabel, channelTwoFaultLabel, channelThreeFaultLabel,
                                               channelFourFaultLabel};
    for (size_t channel = 0; channel < summaryBoxes.size(); ++channel) {
        const bool faulted = ((block.channelFault >> channel) & 1u) != 0;
        if (faulted) {
            summaryBoxes[channel]->setImage(redButton, QStringLiteral("red"));
            setLabel(summaryLabels[channel], QStringLiteral("FAULT!"), Qt::red);
        } else {
            summaryBoxes[channel]->setImage(greenButton, QStringLiteral("green"));
            setLabel(summaryLabels[channel], QStringLiteral("No Fault"), Qt::black);
        }
    }

    const std::vector<FaultChange> changes = applyFaultBlock(block, faultRecords, std::chrono::system_clock::now());
    for (const FaultChange& change : changes) {
        const FaultSource& source = FAULT_SOURCES[static_cast<size_t>(change.sourceIndex)];
        if (change.edge == FaultEdge::Rose) logMessageToWindow(fromView(source.detectionMessage));
        if (change.edge == FaultEdge::Fell) logMessageToWindow(fromView(source.recoveryMessage));
        if (PictureBox* indicator = faultIndicator(change.sourceIndex)) {
            if (change.present) {
                indicator->setImage(redButton, QStringLiteral("red"));
            } else {
                indicator->setImage(greenButton, QStringLiteral("green"));
            }
        }
    }

    handleFaultClick(*curFault);
}

PictureBox* ConfigurationGui::faultIndicator(int sourceIndex) {
    static_assert(std::tuple_size_v<decltype(faultIndicators)> == FAULT_SOURCES.size());
    if (sourceIndex < 0 || static_cast<size_t>(sourceIndex) >= faultIndicators.size()) return nullptr;
    PictureBox*& indicator = faultIndicators[static_cast<size_t>(sourceIndex)];
    if (indicator == nullptr)
        indicator = findChild<PictureBox*>(fromView(FAULT_SOURCES[static_cast<size_t>(sourceIndex)].indicator));
    return indicator;
}

void ConfigurationGui::handleFaultClick(const HSSFault& fault) {
    faultNameLabel->setText(QString::fromStdString(fault.getFaultName()));
    faultDescriptionLabel->setText(QString::fromStdString(fault.getFaultDescription()));
    if (fault.isFaulted()) {
        setLabel(currentFaultLabelStatus, QStringLiteral("Faulted"), Qt::red);
    } else {
        setLabel(currentFaultLabelStatus, QStringLiteral("Not Faulted"), Qt::darkGreen);
    }
    numberFaultLabel->setText(QString::number(fault.getFaultCount()));
    dateFaultLabel->setText(QString::fromStdString(fault.getFaultDate()));
}

void ConfigurationGui::faultIndicatorClicked(std::string_view indicatorName) {
    const int source = findFaultSourceByIndicator(indicatorName);
    if (source < 0) return;
    curFault = &faultRecords[static_cast<size_t>(FAULT_SOURCES[static_cast<size_t>(source)].catalogueIndex)];
    handleFaultClick(*curFault);
}

void ConfigurationGui::porFaultBox_Click() { faultIndicatorClicked("porFaultBox"); }
void ConfigurationGui::thermalFaultBox_Click() { faultIndicatorClicked("thermalFaultBox"); }
void ConfigurationGui::spiFaultBox_Click() { faultIndicatorClicked("spiFaultBox"); }
void ConfigurationGui::wdtFaultBox_Click() { faultIndicatorClicked("wdtFaultBox"); }
void ConfigurationGui::vddUVFaultBox_Click() { faultIndicatorClicked("vddUVFaultBox"); }
void ConfigurationGui::uvWarnBox_Click() { faultIndicatorClicked("uvWarnBox"); }
void ConfigurationGui::uvFaultBox_Click() { faultIndicatorClicked("uvFaultBox"); }
void ConfigurationGui::shtsFaultBoxCh1_Click() { faultIndicatorClicked("shtsFaultBoxCh1"); }
void ConfigurationGui::shtsFaultBoxCh2_Click() { faultIndicatorClicked("shtsFaultBoxCh2"); }
void ConfigurationGui::shtsFaultBoxCh3_Click() { faultIndicatorClicked("shtsFaultBoxCh3"); }
void ConfigurationGui::shtsFaultBoxCh4_Click() { faultIndicatorClicked("shtsFaultBoxCh4"); }
void ConfigurationGui::wbOffFaultCh1_Click() { faultIndicatorClicked("wbOffFaultCh1"); }
void ConfigurationGui::wbOffFaultCh2_Click() { faultIndicatorClicked("wbOffFaultCh2"); }
void ConfigurationGui::wbOffFaultCh3_Click() { faultIndicatorClicked("wbOffFaultCh3"); }
void ConfigurationGui::wbOffFaultCh4_Click() { faultIndicatorClicked("wbOffFaultCh4"); }
void ConfigurationGui::wbOnFaultCh1_Click() { faultIndicatorClicked("wbOnFaultCh1"); }
void ConfigurationGui::wbOnFaultCh2_Click() { faultIndicatorClicked("wbOnFaultCh2"); }
void ConfigurationGui::wbOnFaultCh3_Click() { faultIndicatorClicked("wbOnFaultCh3"); }
void ConfigurationGui::wbOnFaultCh4_Click() { faultIndicatorClicked("wbOnFaultCh4"); }
void ConfigurationGui::ilimFaultBoxCh1_Click() { faultIndicatorClicked("ilimFaultBoxCh1"); }
void ConfigurationGui::ilimFaultBoxCh2_Click() { faultIndicatorClicked("ilimFaultBoxCh2"); }
void ConfigurationGui::ilimFaultBoxCh3_Click() { faultIndicatorClicked("ilimFaultBoxCh3"); }
void ConfigurationGui::ilimFaultBoxCh4_Click() { faultIndicatorClicked("ilimFaultBoxCh4"); }
void ConfigurationGui::tsdFaultBoxCh1_Click() { faultIndicatorClicked("tsdFaultBoxCh1"); }
void ConfigurationGui::tsdFaultBoxCh2_Click() { faultIndicatorClicked("tsdFaultBoxCh2"); }
void ConfigurationGui::tsdFaultBoxCh3_Click() { faultIndicatorClicked("tsdFaultBoxCh3"); }
void ConfigurationGui::tsdFaultBoxCh4_Click() { faultIndicatorClicked("tsdFaultBoxCh4"); }
void ConfigurationGui::tWarnBoxCh1_Click() { faultIndicatorClicked("tWarnBoxCh1"); }
void ConfigurationGui::tWarnBoxCh2_Click() { faultIndicatorClicked("tWarnBoxCh2"); }
void ConfigurationGui::tWarnBoxCh3_Click() { faultIndicatorClicked("tWarnBoxCh3"); }
void ConfigurationGui::tWarnBoxCh4_Click() { faultIndicatorClicked("tWarnBoxCh4"); }
void ConfigurationGui::rvsrBoxCh1_Click() { faultIndicatorClicked("rvsrBoxCh1"); }
void ConfigurationGui::rvsrBoxCh2_Click() { faultIndicatorClicked("rvsrBoxCh2"); }
void ConfigurationGui::rvsrBoxCh3_Click() { faultIndicatorClicked("rvsrBoxCh3"); }
void ConfigurationGui::rvsrBoxCh4_Click() { faultIndicatorClicked("rvsrBoxCh4"); }

// Shared by the four summary pictures: they lead to the page with the detail.
void ConfigurationGui::faultBox1_Click_1() { mainTabControl->setCurrentIndex(FAULT_VIEW_TAB); }

void ConfigurationGui::resetStatButton_Click() {
    curFault->resetFaultState();
    handleFaultClick(*curFault);
}

void ConfigurationGui::clearAllStatsButton_Click() {
    for (HSSFault& record : faultRecords) record.resetFaultState();
    handleFaultClick(*curFault);
}

// Runs also while the event guard is set: start-up relies on it to leave
// "Manual Update" disabled under "Automatic".
void ConfigurationGui::faultUpdateStatus_SelectedIndexChanged() {
    const bool manual = faultUpdateStatus->currentIndex() != 0;
    manualUpdateEnabled = manual;
    manualUpdateButton->setEnabled(manual);
}

void ConfigurationGui::manualUpdateButton_Click() {
    performFaultRead(getCurrentVardenConfig().getDeviceAddress() == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR);
}

}  // namespace krv610h38configurator
