/*
 * A process-wide map from increasing int tokens to ender callbacks. Add and Remove maintain the
 * map, EndAll drains it, and Scope ties one registration to a dialog's lifetime.
 */
#include "safebox/store/open_dialogs.h"

#include <map>
#include <utility>
#include <vector>

namespace safebox {

namespace {

std::map<int, OpenDialogs::Ender>& Registry() {
    static std::map<int, OpenDialogs::Ender> registry;
    return registry;
}
// Tokens start at 1 and are never reused within a run.
int g_nextToken = 1;

}  // namespace

int OpenDialogs::Add(Ender end) {
    const int token = g_nextToken++;
    Registry().emplace(token, std::move(end));
    return token;
}

void OpenDialogs::Remove(int token) { Registry().erase(token); }

void OpenDialogs::EndAll() {
    std::vector<int> tokens;
    // The loop walks a snapshot of the tokens, so enders that add or remove entries cannot
    // invalidate it; entries added during EndAll are not in the snapshot and stay registered.
    for (const auto& [token, end] : Registry()) tokens.push_back(token);
    for (int token : tokens) {
        auto it = Registry().find(token);
        if (it == Registry().end()) continue;  // ended meanwhile
        // The ender is copied before erase destroys the stored one. Erasing before the call means
        // a Scope destructor running inside end() finds nothing to remove, and no ender runs
        // twice.
        Ender end = it->second;
        Registry().erase(it);
        end();
    }
}

bool OpenDialogs::Empty() { return Registry().empty(); }

}  // namespace safebox
