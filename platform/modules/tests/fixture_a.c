/* Supplies two functions; fixture_b.c defines modfix_shared too, returning 20. */
int modfix_a_value(void) { return 1; }
int modfix_shared(void) { return 10; }
