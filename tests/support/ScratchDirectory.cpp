/*
 * Moves the process into a new directory and, at the end, back out of it before deleting it.
 */
#include "ScratchDirectory.h"

#include <stdexcept>
#include <stdlib.h>
#include <string>

ScratchDirectory::ScratchDirectory() : m_previous(std::filesystem::current_path())
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pellumax-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch directory");
    m_path = pattern;
    std::filesystem::current_path(m_path);
}

ScratchDirectory::~ScratchDirectory()
{
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}
