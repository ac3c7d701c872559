#pragma once

namespace ndirt
{

/** Runs call and returns its result, or failure if it throws: an exception
    (an allocation failure, say) ends what call was doing, never the caller.
    Used at the C interface and around each round of the runtime's threads. */
template <typename Result, typename Call>
Result guarded (Result failure, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failure;
    }
}

/** Runs call; true when it ended without an exception. */
template <typename Call>
bool guarded (Call&& call) noexcept
{
    try
    {
        call();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace ndirt
