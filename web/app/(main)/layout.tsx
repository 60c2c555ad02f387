import type { ReactNode } from 'react';
import { ContentPane } from '@/components/ContentPane';
import { Nav } from '@/components/Nav';

export default function MainLayout({ children }: { children: ReactNode }) {
  return (
    <div className="shell">
      <Nav />
      <ContentPane>{children}</ContentPane>
    </div>
  );
}
