// The managed states: a handful of typed values registered once with the application and looked
// up by their type by the command handlers.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace qorda::runtime {

class StateRegistry {
public:
    // Registers `value` under its type. A type already present keeps its first value; the new one
    // is dropped and false is answered.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return values_
            .try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)))
            .second;
    }

    // The registered value of type T, or nothing.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace qorda::runtime
