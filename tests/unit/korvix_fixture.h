// The main window on the headless backend, wired as korvix.exe wires it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/fake_auto.h"
#include "kit/headless.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"

struct KorvixFixture : ::testing::Test {
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    korvix::Form1 form{platform, ui};
    kit::Trace& trace = *platform.trace();

    KorvixFixture() { korvix::WireAll(form); }

    // Lines of the trace that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix = "") const {
        std::vector<std::string> out;
        for (auto& l : trace.lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    size_t Count(const std::string& prefix) const { return Lines(prefix).size(); }
};
