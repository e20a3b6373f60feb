// The safe-box dialogs that are open now, so that a lock can end each of them: a dialog registers
// itself while it runs with the way it is ended. UI thread only.
#pragma once

#include <functional>

namespace safebox {

class OpenDialogs {
public:
    using Ender = std::function<void()>;
    // Registers a running dialog; the returned token removes it again.
    static int Add(Ender end);
    static void Remove(int token);
    // Ends every registered dialog (each once, also when ending one opens or closes another).
    static void EndAll();
    static bool Empty();

    // Registers for the life of the object.
    class Scope {
    public:
        explicit Scope(Ender end) : token_(Add(std::move(end))) {}
        ~Scope() { Remove(token_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int token_;
    };
};

}  // namespace safebox
