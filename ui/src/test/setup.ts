import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// A loaded machine can be slow; waits still end as soon as their condition holds.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => cleanup());
