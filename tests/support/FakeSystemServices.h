#pragma once

#include "Journal.h"
#include "SystemServices.h"

#include <string>

// A tick count and a decimal symbol that the test sets; with a journal, each
// reading of the tick count is journaled.
class FakeSystemServices final : public SystemServices {
public:
    uint32_t now = 0;
    std::string decimal = ".";
    Journal *journal = nullptr;

    uint32_t tickCount() const override
    {
        if (journal)
            journal->push_back("tickCount");
        return now;
    }
    std::string decimalSymbol() const override { return decimal; }
};
