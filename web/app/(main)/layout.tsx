import type { ReactNode } from 'react';
import { Nav } from '@/components/Nav';

export default function MainLayout({ children }: { children: ReactNode }) {
  return (
    <div className="shell">
      <Nav />
      <main className="content">{children}</main>
    </div>
  );
}
