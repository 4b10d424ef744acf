#pragma once
// Which machine of a stand-in a thread's calls reach. A stand-in keeps what
// a process has (its clock, its live objects, its log) in a machine; objects
// made on a machine stay on it. A thread reaches the machine a Use scope made
// current, and the process's own machine when none is: two games in one
// process each work in their own machine, a program of one game never names
// one.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "call_log.h"

template <class Machine> class MachineSlot {
  public:
    // The machine this thread's calls reach.
    static Machine& Current() { return current_ ? *current_ : *Process(); }
    static std::shared_ptr<Machine> Held() { return current_ ? current_->shared_from_this() : Process(); }

    // Makes a machine the current one of this thread for the scope; the
    // scope's end makes current again what was.
    class Use {
      public:
        explicit Use(Machine& machine) : previous_(current_) { current_ = &machine; }
        ~Use() { current_ = previous_; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        Machine* previous_;
    };

  private:
    static const std::shared_ptr<Machine>& Process()
    {
        static const std::shared_ptr<Machine> process = std::make_shared<Machine>();
        return process;
    }
    static inline thread_local Machine* current_ = nullptr;
};

// What every object of a stand-in has: the machine it was made on, which
// keeps its log and its failures (the machine's `log` and `failures`) and
// lasts as long as the object.
template <class Machine> class OnMachine {
  public:
    explicit OnMachine(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

  protected:
    Machine& M() const { return *machine_; }
    const std::shared_ptr<Machine>& Held() const { return machine_; }
    template <class Code> Code Logged(std::string call, Code result) const
    {
        return LogResult(machine_->log, std::move(call), result);
    }
    bool ShouldFail(std::string_view function) const { return machine_->failures.ShouldFail(function); }

  private:
    std::shared_ptr<Machine> machine_;
};
