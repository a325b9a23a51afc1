// Many threads through one link on the simulated board, as the window, the
// pollers, the receive threads and the connection watcher use it at once:
// commands and reads from several threads, the link closed and reopened
// under them, subscribers coming and going, and read-modify-writes on the
// two register images while the receive handler writes answers into them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/VardenConfiguration.h"
#include "sim/BridgeSimulator.h"

namespace {

constexpr int SENDERS = 8;
constexpr int ROUNDS_PER_SENDER = 60;
constexpr int RMW_ROUNDS = 3000;
constexpr size_t MAX_TRANSACTIONS = SENDERS * ROUNDS_PER_SENDER * 2;

// Each transaction carries its number in the tail of its receive buffer,
// past every response, where the link never writes.
constexpr size_t SEQUENCE_AT = RECEIVE_BUFFER_SIZE - 4;

void stamp(sHSSReceiveTransaction& trans, uint32_t sequence) {
    for (size_t i = 0; i < 4; ++i) trans.recData[SEQUENCE_AT + i] = static_cast<uint8_t>(sequence >> (8 * i));
}

uint32_t sequenceOf(const sHSSReceiveTransaction& trans) {
    uint32_t sequence = 0;
    for (size_t i = 0; i < 4; ++i) sequence |= uint32_t(trans.recData[SEQUENCE_AT + i]) << (8 * i);
    return sequence;
}

// The chip registers the senders never write: config answers must carry them unchanged.
constexpr uint8_t CONFIG5_ON_CHIP = 0x5A;
constexpr uint8_t FS_STATE_ON_CHIP = 0x0C;

}  // namespace

TEST(LinkStressTest, ConcurrentTrafficKeepsEveryTransactionAndEveryImageUpdate) {
    auto board = std::make_shared<BridgeSimulator>();
    auto backend = std::make_shared<SimulatedHidBackend>(board);
    for (uint8_t chip : {UNIT_1_ADDR, UNIT_2_ADDR}) {
        board->setChipRegister(chip, 0x25, CONFIG5_ON_CHIP);
        board->setChipRegister(chip, 0x20, FS_STATE_ON_CHIP);
        board->setFaultByte(chip, FaultByte::ShortFault, chip);
    }
    // Every read takes a moment, so closes meet reads in progress.
    board->setResponseDelay(std::chrono::milliseconds(1));

    std::array<VardenConfiguration, 2> images{VardenConfiguration(UNIT_1_ADDR), VardenConfiguration(UNIT_2_ADDR)};
    auto imageFor = [&](uint8_t chip) -> VardenConfiguration& { return images[chip == UNIT_1_ADDR ? 0 : 1]; };

    std::vector<std::atomic<int>> events(MAX_TRANSACTIONS);
    std::vector<std::atomic<bool>> started(MAX_TRANSACTIONS);
    std::atomic<uint32_t> nextSequence{0};
    std::atomic<int> startedTotal{0};
    std::atomic<int> badAnswers{0};
    std::atomic<int> completeAnswers{0};

    {
        HSSCommunicationManager link(backend);
        ASSERT_TRUE(link.openDevice());

        const int handler = link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction& trans) {
            const uint32_t sequence = sequenceOf(trans);
            if (sequence < MAX_TRANSACTIONS) ++events[sequence];
            if (!trans.complete) return;
            ++completeAnswers;
            if (trans.reportID == HSS_CONFIG_ID) {
                const auto block = responses::configBlock(trans);
                // Byte 4 of the block is config5 and byte 17 the fail-safe state.
                if (!block || (*block)[4] != CONFIG5_ON_CHIP || (*block)[17] != FS_STATE_ON_CHIP) ++badAnswers;
            } else if (trans.reportID == HSS_RAWREAD_ID) {
                if (responses::rawReadValue(trans) != CONFIG5_ON_CHIP) ++badAnswers;
            } else if (trans.reportID == HSS_FAULT_ID) {
                const auto block = responses::faultBlock(trans);
                // Answers for either chip may arrive under this report ID (the
                // bridge keeps only the latest), but never a torn one.
                if (!block || ((*block)[3] != UNIT_1_ADDR && (*block)[3] != UNIT_2_ADDR)) ++badAnswers;
                else imageFor(trans.addr).setFaultStatus(block->data());
            }
        });

        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;

        for (int s = 0; s < SENDERS; ++s) {
            threads.emplace_back([&, s] {
                const uint8_t chip = (s % 2 == 0) ? UNIT_1_ADDR : UNIT_2_ADDR;
                for (int round = 0; round < ROUNDS_PER_SENDER; ++round) {
                    sHSSReceiveTransaction trans;
                    switch ((round + s) % 4) {
                        case 0:
                            commands::send(link, commands::readConfig(chip));
                            trans = commands::configRead(chip);
                            break;
                        case 1:
                            commands::send(link, commands::readFault(chip));
                            trans = commands::faultRead(chip);
                            break;
                        case 2:
                            commands::send(link, commands::setLed(chip, uint8_t(round & 0x0F), uint8_t(s & 0x0F)));
                            commands::send(link, commands::readRegister(chip, 0x25));
                            trans = commands::registerRead(chip);
                            break;
                        default:
                            commands::send(link, commands::setSense(0x00, round % 8 != 7));
                            trans = commands::senseRead();
                            break;
                    }
                    // Two reads in flight at a time, like a poller that does not
                    // wait for its previous answer; then the pair is waited for.
                    std::array<uint32_t, 2> pair{};
                    for (uint32_t& sequence : pair) {
                        sequence = nextSequence++;
                        stamp(trans, sequence);
                        if (link.getPacketData(trans)) {
                            started[sequence] = true;
                            ++startedTotal;
                        }
                    }
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    for (uint32_t sequence : pair)
                        while (started[sequence] && events[sequence] == 0 && std::chrono::steady_clock::now() < deadline)
                            std::this_thread::yield();
                }
            });
        }

        // Read-modify-writes: each thread counts in a register of its own.
        const std::array<std::pair<int, uint8_t>, 4> counters{{{0, 0x21}, {0, 0x22}, {1, 0x21}, {1, 0x22}}};
        for (const auto& [image, registerAddress] : counters) {
            threads.emplace_back([&, image, registerAddress] {
                for (int round = 0; round < RMW_ROUNDS; ++round) {
                    images[static_cast<size_t>(image)].modify([registerAddress](VardenRegisters& r) {
                        uint8_t& field = registerAddress == 0x21 ? r.config1 : r.config2;
                        field = static_cast<uint8_t>(field + 1);
                    });
                }
            });
        }

        // The connection watcher closing and reopening the link under the
        // traffic, each time after a few more transactions have started.
        std::atomic<int> reopenings{0};
        std::thread watcher([&] {
            while (!stop) {
                const int before = startedTotal;
                while (!stop && startedTotal < before + 16) std::this_thread::yield();
                link.closeDevice();
                if (link.openDevice()) ++reopenings;
            }
        });

        // A subscriber that comes and goes: once its removal has returned it never runs.
        std::atomic<int> lateCalls{0};
        std::thread subscriber([&] {
            while (!stop) {
                auto removed = std::make_shared<std::atomic<bool>>(false);
                const int token = link.add_hssReceiveBufferDelegate([removed, &lateCalls](sHSSReceiveTransaction&) {
                    if (*removed) ++lateCalls;
                });
                std::this_thread::yield();
                link.remove_hssReceiveBufferDelegate(token);
                *removed = true;
            }
        });

        for (std::thread& thread : threads) thread.join();
        stop = true;
        watcher.join();
        subscriber.join();
        link.waitForReceiveThreads();
        EXPECT_EQ(link.activeReceiveThreads(), 0);
        link.remove_hssReceiveBufferDelegate(handler);

        EXPECT_GT(reopenings, 0);
        EXPECT_EQ(lateCalls, 0);
    }

    int startedCount = 0;
    for (uint32_t sequence = 0; sequence < nextSequence; ++sequence) {
        const int expected = started[sequence] ? 1 : 0;
        startedCount += expected;
        ASSERT_EQ(events[sequence], expected) << "transaction " << sequence;
    }
    EXPECT_GT(startedCount, 0);
    EXPECT_GT(completeAnswers, 0);
    EXPECT_EQ(badAnswers, 0);
    EXPECT_EQ(backend->openDevices(), 0);

    // No read-modify-write was lost to another or to a fault block update.
    for (const VardenConfiguration& image : images) {
        EXPECT_EQ(image.getConfig1(), static_cast<uint8_t>(RMW_ROUNDS));
        EXPECT_EQ(image.getConfig2(), static_cast<uint8_t>(RMW_ROUNDS));
    }
}
