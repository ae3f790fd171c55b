// A plug-in without factories, copied under many names by the preload tests.
extern "C" int tfwfix_empty_marker()
{
    return 7;
}
