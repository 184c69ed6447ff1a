#pragma once
// The median, fastest and slowest of a number of timed rounds.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

struct Figures {
    double Median = 0, Min = 0, Max = 0;
};

inline Figures Measure(int rounds, const std::function<void()> &what) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        what();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}
