// A backend that lists only the interfaces a front end chose (by node, or by
// serial number), so that one bridge among several is opened while the link
// keeps its own matching rule.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/HidBackend.h"

// Wraps another backend and narrows its enumeration to the interfaces a predicate accepts;
// atPath() and withSerial() supply the two usual predicates. The filter acts in enumerate() alone:
// open() and the error queries go straight to the inner backend, so the error state they report is
// the inner one's.
class ChosenHidBackend : public HidBackend {
public:
    using Choice = std::function<bool(const HidInterfaceInfo&)>;

    ChosenHidBackend(std::shared_ptr<HidBackend> inner, Choice chosen)
        : inner(std::move(inner)), chosen(std::move(chosen)) {}

    static std::shared_ptr<HidBackend> atPath(std::shared_ptr<HidBackend> inner, std::string path) {
        // The predicate owns its copy of the path, because it is called long after the caller's
        // string may be gone.
        return std::make_shared<ChosenHidBackend>(
            std::move(inner), [path = std::move(path)](const HidInterfaceInfo& info) { return info.path == path; });
    }
    static std::shared_ptr<HidBackend> withSerial(std::shared_ptr<HidBackend> inner, std::string serial) {
        return std::make_shared<ChosenHidBackend>(std::move(inner), [serial = std::move(serial)](
                                                                        const HidInterfaceInfo& info) {
            return info.serialNumber == serial;
        });
    }

    std::optional<std::vector<HidInterfaceInfo>> enumerate() override {
        auto all = inner->enumerate();
        // A failed enumeration is passed on as nullopt, which keeps it distinct from an empty
        // list, where the enumeration worked but nothing matched the choice.
        if (!all) return all;
        std::vector<HidInterfaceInfo> kept;
        for (auto& info : *all) {
            if (chosen(info)) kept.push_back(std::move(info));
        }
        return kept;
    }
    std::unique_ptr<HidDevice> open(const std::string& path) override { return inner->open(path); }
    std::string lastErrorText() override { return inner->lastErrorText(); }
    bool lastOpenDeniedPermission() override { return inner->lastOpenDeniedPermission(); }

private:
    std::shared_ptr<HidBackend> inner;
    Choice chosen;
};
