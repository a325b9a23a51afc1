// The fault monitoring view: the refresh that turns each fault block of the
// selected chip into indicators (the board keeps the statistics and logs the edges),
// the details panel and the buttons of the "Fault View" page.
#include "ui/FaultViewPage.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QThread>

#include "model/FaultCatalogue.h"
#include "ui/LayoutKit.h"
#include "ui/PictureBox.h"

namespace krv610h38configurator {

using layout::setLabel;

namespace {

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

void FaultViewPage::updateFaultGuiFromConfig(VardenConfiguration curConfig) {
    if (QThread::currentThread() != windowWidget().thread()) {
        const UpdateFaultCallback callback = [this](VardenConfiguration config) {
            updateFaultGuiFromConfig(std::move(config));
        };
        // The view shows the image as it is when the window thread gets to
        // it, not the copy taken here: answers of two reads in flight may be
        // handed over in the other order, and the selection may change
        // meanwhile. Either would paint stale faults and count false edges.
        const uint8_t address = curConfig.getDeviceAddress();
        runOnWindowThread([this, address, &callback] {
            if (address != board->selectedChip()) return;
            callback(board->image(address));
        });
        return;
    }

    const VardenRegisters block = curConfig.snapshot();
    showFaults(block, board->applyFaults(block));
}

void FaultViewPage::showFaults(const VardenRegisters& block, const std::vector<FaultChange>& changes) {
    showChannelFaults(block.channelFault);

    for (const FaultChange& change : changes) {
        if (PictureBox* indicator = faultIndicator(change.sourceIndex)) {
            if (change.present) {
                indicator->setImage(redButton, QStringLiteral("red"));
            } else {
                indicator->setImage(greenButton, QStringLiteral("green"));
            }
        }
    }

    handleFaultClick(board->faultRecord(curFaultIndex));
}

PictureBox* FaultViewPage::faultIndicator(int sourceIndex) {
    static_assert(std::tuple_size_v<decltype(faultIndicators)> == FAULT_SOURCES.size());
    if (sourceIndex < 0 || static_cast<size_t>(sourceIndex) >= faultIndicators.size()) return nullptr;
    PictureBox*& indicator = faultIndicators[static_cast<size_t>(sourceIndex)];
    if (indicator == nullptr)
        indicator = windowWidget().findChild<PictureBox*>(fromView(FAULT_SOURCES[static_cast<size_t>(sourceIndex)].indicator));
    return indicator;
}

void FaultViewPage::handleFaultClick(const HSSFault& fault) {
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

void FaultViewPage::faultIndicatorClicked(std::string_view indicatorName) {
    const int source = findFaultSourceByIndicator(indicatorName);
    if (source < 0) return;
    curFaultIndex = FAULT_SOURCES[static_cast<size_t>(source)].catalogueIndex;
    handleFaultClick(board->faultRecord(curFaultIndex));
}


void FaultViewPage::resetStatButton_Click() {
    board->resetFaultRecord(curFaultIndex);
    handleFaultClick(board->faultRecord(curFaultIndex));
}

void FaultViewPage::clearAllStatsButton_Click() {
    board->resetAllFaultRecords();
    handleFaultClick(board->faultRecord(curFaultIndex));
}

// Runs also while the event guard is set: start-up relies on it to leave
// "Manual Update" disabled under "Automatic".
void FaultViewPage::faultUpdateStatus_SelectedIndexChanged() {
    const bool manual = faultUpdateStatus->currentIndex() != 0;
    board->setManualFaultUpdate(manual);
    manualUpdateButton->setEnabled(manual);
}

void FaultViewPage::manualUpdateButton_Click() {
    performFaultRead(getCurrentVardenConfig().getDeviceAddress() == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR);
}

}  // namespace krv610h38configurator
