// The sample models of examples/, built in memory through the object model so
// that the files there are always what the program's own writer makes of them.
#pragma once

#include <string>
#include <vector>

class dynamic_world;

struct ExampleModel
{
    const char* fileName;
    // Builds the model into a world that has the ODE engine.
    void (*build)(dynamic_world& world);
};

const std::vector<ExampleModel>& ExampleModels();
