#pragma once
// What the commissioning tests compare: the simulated gateway as an upload
// shows it, and a comparison's differences as text.

#include "GatewayModel.h"
#include "GatewaySimulator.h"
#include "commission/Compare.h"

#include <QStringList>
#include <memory>

inline std::unique_ptr<ProjectConfig> Held(const gxsim::GatewaySimulator &sim) {
    auto c = std::make_unique<ProjectConfig>();
    ConfigFromState(sim.state(), *c);
    return c;
}

inline QString Lines(const Comparison &c) {
    QStringList l;
    for (const FieldComparison &f : c.Differences())
        l << f.Text();
    return l.join('\n');
}
