/* Calls modfix_a_value from fixture_a.c, so modfix_b_value returns 1 + 1 = 2. */
int modfix_a_value(void);
int modfix_b_value(void) { return modfix_a_value() + 1; }
int modfix_shared(void) { return 20; }
