#pragma once
// Which machine of a stand-in a thread's calls reach. A stand-in keeps what
// a process has (its clock, its live objects, its log) in a machine; objects
// made on a machine stay on it. A thread reaches the machine a Use scope made
// current, and the process's own machine when none is: two games in one
// process each work in their own machine, a program of one game never names
// one.
#include <memory>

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
