// Started by the registration tests under an environment that takes EGL or OpenGL 4.5 away:
// constructs the OpenGL factory and prints "constructed", or "error: " and the message it
// threw.

#include <BrannickGL/GLRenderSystemFactory.h>

#include <Orvell/CErrorException.h>

#include <cstdio>

int main()
{
    try {
        kbe::CGLRenderSystemFactory factory;
        std::printf("constructed\n");
        return 0;
    } catch (const kbe::CErrorException& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
}
