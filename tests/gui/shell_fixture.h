#pragma once

#include "memory_secret_store.h"
#include "scripted_prompts.h"
#include "service/transport.h"
#include "ui/console.h"
#include "app/shell_controller.h"
#include "app/windows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nolt::test {

// Every window built as main() builds them, with scripted prompts and a private config directory.
class ShellFixture : public ::testing::Test
{
protected:
    QTemporaryDir configDir;
    Transport transport;
    ScriptedPrompts prompts;
    MemorySecretStore secrets;
    Console console{transport, prompts, secrets, configDir.path()};
    Windows windows;
    ShellController shell{console, windows};
};

} // namespace nolt::test
