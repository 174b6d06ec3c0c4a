#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nolt {

// A secondary window that is built the first time something asks for it. Most runs open few of them, and
// building all at start-up cost about a quarter of the time to the first shown window. Controllers hang their
// connections on whenBuilt(), so wiring a window does not build it.
template <typename W> class LazyWindow final
{
public:
    using Make = std::function<std::unique_ptr<W>()>;
    using Wire = std::function<void(W&)>;

    LazyWindow() = default;
    LazyWindow(const LazyWindow&) = delete;
    LazyWindow& operator=(const LazyWindow&) = delete;

    void setMaker(Make make) { m_make = std::move(make); }

    W& get()
    {
        if (!m_window) {
            m_window = m_make();
            // Wiring may ask for this window again; it exists by then.
            std::vector<Wire> wiring = std::exchange(m_wiring, {});
            for (Wire& wire : wiring)
                wire(*m_window);
        }
        return *m_window;
    }
    W* ifBuilt() const { return m_window.get(); }

    // Runs wire now if the window exists, else right after it is built.
    void whenBuilt(Wire wire)
    {
        if (m_window)
            wire(*m_window);
        else
            m_wiring.push_back(std::move(wire));
    }

    // Destroys the window before the rest of Windows (its owner first, see ~Windows).
    void reset() { m_window.reset(); }

private:
    Make m_make;
    std::vector<Wire> m_wiring;
    std::unique_ptr<W> m_window;
};

} // namespace nolt
