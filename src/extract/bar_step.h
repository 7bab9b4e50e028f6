// What one sentence does to a datafile's progress bar, taken when the sentence is read and shown
// once it is counted, whichever thread read or counted it.
#pragma once

#include <boost/progress.hpp>
#include <optional>

#include "cli/notifier.h"

namespace dgx {

struct BarStep {
    enum Kind { none, complete, failed, advance } kind = none;
    unsigned long amount = 0;
};

inline void show_bar_step(const BarStep& step, std::optional<boost::progress_display>& bar) {
    switch (step.kind) {
        case BarStep::none:
            break;
        case BarStep::complete:
            // the reader has read everything: the row of stars is completed and ended
            if (bar->count() < bar->expected_count()) *bar += bar->expected_count() - bar->count();
            break;
        case BarStep::failed:
            notifier::progress.info("\n");
            break;
        case BarStep::advance:
            *bar += step.amount;
            break;
    }
}

}  // namespace dgx
