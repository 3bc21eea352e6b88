// A fresh editor on a FakeHost for a benchmark, with redisplay running after every key.
#pragma once

#include "core/editor.h"
#include "platform/host.h"
#include "support/fake_host.h"

namespace ko {

inline void start_bench_editor(FakeHost& fake) {
    set_host(&fake);
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    fake.report_waiting = false;
}

}  // namespace ko
