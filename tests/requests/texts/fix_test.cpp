int dummy_fix;
