#include "store/context.h"

#include <cstring>
#include <deque>
#include <utility>

#include "store/ngram.h"

namespace dgx {

namespace {
// Lists live here until the process ends, so that they stay reachable and are released at exit
// together with everything else; records hold only a pointer to theirs.
ContextList* _new_context_list() {
    static std::deque<ContextList> lists;
    return &lists.emplace_back();
}
}  // namespace

void add_to_context_list(ContextList& list, const PartOfContext& entry) {
    std::size_t k = 0;
    while (k < list.size() && !(list[k] == entry)) ++k;
    if (k == list.size()) {
        list.push_back(entry);
        return;
    }
    list[k].inc();
    // Move up past the entries it now outnumbers; an equal count stays behind the one that had it first.
    while (k > 0 && list[k - 1].count() < list[k].count()) {
        std::swap(list[k - 1], list[k]);
        --k;
    }
}

void NGram::add_to_context(const PartOfContext& part) {
    if (!_context_tracing_on || members_count() == 0) return;
    ContextList* list = _context_list();
    if (list == nullptr) {
        // Lists are made on first use: many stored N-grams never get a context word.
        list = _new_context_list();
        std::memcpy(_context_slot(), &list, sizeof list);
    }
    add_to_context_list(*list, part);
}

}  // namespace dgx
